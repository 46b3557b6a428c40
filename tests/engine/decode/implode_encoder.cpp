/*
 * Encodes data as Implode streams for the decoder tests. ImplodeParse makes a greedy LZ77 parse
 * with hash chains inside the window the flags allow; ImplodeWrite counts the tokens, builds one
 * Tree per alphabet, writes their lengths and then each token; Expand replays tokens into the
 * bytes they stand for.
 */
#include "tests/engine/decode/implode_encoder.h"

#include <algorithm>
#include <queue>
#include <stdexcept>

#include "tests/engine/decode/decoder_test_support.h"

namespace decoder_testing {

namespace {

// Matches start at 3 bytes with the literal tree, otherwise at 2.
unsigned MinMatch(std::uint16_t flags) { return flags & kLiteralTree ? 3 : 2; }
// Raw low bits of a distance: 7 with the large window, else 6, giving windows of 8192 and 4096
// bytes.
unsigned LowBits(std::uint16_t flags) { return flags & kLargeWindow ? 7 : 6; }

// Huffman code lengths for every symbol (each counted once more so all get
// a code), flattened until none is longer than 16 bits: a complete code.
std::vector<std::uint8_t> CodeLengths(std::vector<std::uint64_t> counts) {
  // Each pass builds a Huffman tree from counts plus one; if any depth passes 16, counts are
  // halved and the tree rebuilt, until at worst all counts are 0 and every count plus one is
  // equal, which gives a shallow, nearly balanced tree.
  for (;;) {
    const std::size_t n = counts.size();
    // Leaves take indices 0 to n − 1 and joined nodes count up from n; the root keeps parent −1.
    std::vector<int> parent(2 * n, -1);
    using Node = std::pair<std::uint64_t, int>;
    // A min-heap: the two lightest nodes are joined first, ties going to the lower index.
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
    for (std::size_t s = 0; s < n; ++s) queue.push({counts[s] + 1, static_cast<int>(s)});
    int next = static_cast<int>(n);
    while (queue.size() > 1) {
      Node a = queue.top();
      queue.pop();
      Node b = queue.top();
      queue.pop();
      parent[a.second] = parent[b.second] = next;
      queue.push({a.first + b.first, next++});
    }
    std::vector<std::uint8_t> lens(n);
    bool fits = true;
    for (std::size_t s = 0; s < n; ++s) {
      unsigned depth = 0;
      // A symbol's depth is the number of parents up to the root, which is its code length.
      for (int at = static_cast<int>(s); parent[at] >= 0; at = parent[at]) ++depth;
      lens[s] = static_cast<std::uint8_t>(depth);
      fits = fits && depth <= 16;
    }
    if (fits) return lens;
    for (auto& count : counts) count /= 2;
  }
}

// The tree as PKZIP sends it: runs of equal lengths, at most 16 a byte.
void WriteTree(BitWriter& bits, const std::vector<std::uint8_t>& lens) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t at = 0; at < lens.size();) {
    std::size_t run = 1;
    while (run < 16 && at + run < lens.size() && lens[at + run] == lens[at]) ++run;
    // Low nibble is length − 1, high nibble run − 1: lengths 4, 4, 4, 7 give 0x23 and 0x06, after
    // a leading byte of 1.
    bytes.push_back(static_cast<std::uint8_t>((lens[at] - 1) | (run - 1) << 4));
    at += run;
  }
  bits.Byte(static_cast<std::uint8_t>(bytes.size() - 1));
  for (auto byte : bytes) bits.Byte(byte);
}

// Shannon-Fano codes are the complements of the canonical codes.
class Tree {
 public:
  // lens_ is declared before codes_, so it is filled first and CanonicalCodes can read it.
  explicit Tree(const std::vector<std::uint64_t>& counts) : lens_(CodeLengths(counts)), codes_(CanonicalCodes(lens_)) {}
  void WriteLengths(BitWriter& bits) const { WriteTree(bits, lens_); }
  void Write(BitWriter& bits, unsigned symbol) const {
    // Sends the canonical code's complement inside its length: 01 of length 2 goes as 10, highest
    // bit first.
    bits.Code(~codes_[symbol] & ((1u << lens_[symbol]) - 1), lens_[symbol]);
  }

 private:
  std::vector<std::uint8_t> lens_;
  std::vector<std::uint32_t> codes_;
};

}  // namespace

std::vector<ImplodeToken> ImplodeParse(const std::string& data, std::uint16_t flags) {
  const unsigned min = MinMatch(flags);
  const std::size_t window = std::size_t{1} << (LowBits(flags) + 6);
  // The longest match length code 63 plus an extra byte of 255 can hold.
  const std::size_t longest = min + 63 + 255;
  // head holds the latest position per 16-bit hash; chain links each position to the previous one
  // with the same hash.
  std::vector<int> head(1 << 16, -1);
  std::vector<int> chain(data.size(), -1);
  auto hash = [&](std::size_t at) {
    unsigned h = static_cast<std::uint8_t>(data[at]) << 8 | static_cast<std::uint8_t>(data[at + 1]);
    if (min == 3) h = (h * 31 + static_cast<std::uint8_t>(data[at + 2])) & 0xFFFF;
    return h;
  };
  auto insert = [&](std::size_t at) {
    if (at + min > data.size()) return;
    unsigned h = hash(at);
    chain[at] = head[h];
    head[h] = static_cast<int>(at);
  };
  std::vector<ImplodeToken> tokens;
  for (std::size_t at = 0; at < data.size();) {
    std::size_t best = 0;
    std::size_t best_distance = 0;
    if (at + min <= data.size()) {
      int candidate = head[hash(at)];
      // Chain positions only go back, so the search stops at the first candidate out of the
      // window, or after 48 tries.
      for (int depth = 0; candidate >= 0 && depth < 48 && at - candidate <= window; ++depth) {
        std::size_t len = 0;
        while (len < longest && at + len < data.size() && data[candidate + len] == data[at + len]) ++len;
        if (len > best) {
          best = len;
          best_distance = at - candidate;
        }
        candidate = chain[candidate];
      }
    }
    // A candidate may match fewer than `min` bytes after a hash collision; those become literals.
    if (best >= min) {
      tokens.push_back({false, 0, static_cast<unsigned>(best), static_cast<unsigned>(best_distance)});
      // Every covered position is hashed so later matches can start inside this one.
      for (std::size_t i = 0; i < best; ++i) insert(at + i);
      at += best;
    } else {
      tokens.push_back({true, static_cast<std::uint8_t>(data[at]), 0, 0});
      insert(at);
      ++at;
    }
  }
  return tokens;
}

std::string ImplodeWrite(const std::vector<ImplodeToken>& tokens, std::uint16_t flags) {
  const unsigned min = MinMatch(flags);
  const unsigned low = LowBits(flags);
  std::vector<std::uint64_t> literal_counts(256), length_counts(64), distance_counts(64);
  for (const auto& t : tokens) {
    if (t.literal) {
      ++literal_counts[t.byte];
    } else {
      // Tokens outside what the flags allow throw instead of writing a stream that cannot decode.
      if (t.length < min || t.length > min + 63 + 255 || t.distance == 0 || t.distance > (64u << low)) {
        throw std::invalid_argument("a match Implode cannot hold");
      }
      // Lengths up to min + 62 get their own code; longer ones share code 63 and add an extra
      // byte: min + 70 sends 63, then 7.
      ++length_counts[std::min(t.length - min, 63u)];
      // Distance − 1 splits into a tree symbol and raw low bits: distance 300 with low 6 gives
      // symbol 4 and raw 43.
      ++distance_counts[(t.distance - 1) >> low];
    }
  }
  const Tree literals(literal_counts), lengths(length_counts), distances(distance_counts);
  BitWriter bits;
  if (flags & kLiteralTree) literals.WriteLengths(bits);
  lengths.WriteLengths(bits);
  distances.WriteLengths(bits);
  for (const auto& t : tokens) {
    if (t.literal) {
      bits.Bits(1, 1);
      if (flags & kLiteralTree) {
        literals.Write(bits, t.byte);
      } else {
        bits.Bits(t.byte, 8);
      }
      continue;
    }
    // Match order: flag bit 0, raw low distance bits, distance code, length code, then the extra
    // byte for code 63.
    bits.Bits(0, 1);
    bits.Bits((t.distance - 1) & ((1u << low) - 1), low);
    distances.Write(bits, (t.distance - 1) >> low);
    unsigned code = t.length - min;
    lengths.Write(bits, std::min(code, 63u));
    if (code >= 63) bits.Bits(code - 63, 8);
  }
  return bits.Finish();
}

std::string Expand(const std::vector<ImplodeToken>& tokens) {
  const std::size_t history = 8192;
  // 8192 zero bytes before the data let a distance reaching before the first byte read zeros;
  // substr drops them again.
  std::string out(history, '\0');
  for (const auto& t : tokens) {
    if (t.literal) {
      out += static_cast<char>(t.byte);
    } else {
      for (unsigned i = 0; i < t.length; ++i) out += out[out.size() - t.distance];
    }
  }
  return out.substr(history);
}

}  // namespace decoder_testing
