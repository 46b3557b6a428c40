// PPMd (ZIP method 98) as 7-Zip writes it: the model orders, memory sizes
// and both restoration methods, on data that fills the model many times
// over, checked byte for byte against the source. Damaged headers and
// streams end in DecodeError, or at worst in other bytes, which the
// extraction's CRC check turns away.

#include "engine/ppmd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temp_drives.h"
#include "tests/support/tools.h"

namespace {

namespace fs = std::filesystem;
using engine::DecodeError;
using engine::DecodeMemoryLimit;
using testing_support::ReadFile;
using testing_support::ShellQuote;
using testing_support::WriteFile;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The stream handed out in uneven pieces, as a decrypting source may.
class StringSource : public engine::ByteSource {
 public:
  explicit StringSource(const std::string& data) : data_(data) {}
  std::size_t Read(std::uint8_t* out, std::size_t max) override {
    std::size_t n = std::min({max, data_.size() - pos_, std::size_t{4093}});
    std::memcpy(out, data_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  const std::string& data_;
  std::size_t pos_ = 0;
};

struct Decoded {
  std::string bytes;
  bool ended = false;  // Read gave 0, and 0 again when asked once more
};

// Everything the decoder gives, asked for in pieces of changing sizes.
Decoded Decode(const std::string& data, std::uint64_t plain_size, std::size_t max_memory = 256 * kMiB) {
  StringSource source(data);
  engine::DecodeParams params;
  params.plain_size = plain_size;
  params.max_memory = max_memory;
  std::unique_ptr<engine::Decoder> decoder = engine::MakePpmdDecoder(source, params);
  Decoded result;
  std::vector<std::uint8_t> buffer(70000);
  const std::size_t pieces[] = {1, 3, 65536, 70000, 777};
  for (std::size_t i = 0;; ++i) {
    std::size_t n = decoder->Read(buffer.data(), pieces[i % std::size(pieces)]);
    if (n == 0) break;
    if (result.bytes.size() + n > plain_size) throw std::logic_error("more bytes than the declared size");
    result.bytes.append(reinterpret_cast<const char*>(buffer.data()), n);
  }
  result.ended = decoder->Read(buffer.data(), buffer.size()) == 0;
  return result;
}

struct Entry {
  std::uint16_t method = 0;
  std::uint64_t plain_size = 0;
  std::string data;  // the compressed bytes, the method's header first

  unsigned Order() const { return (Header() & 0x0F) + 1; }
  unsigned MemoryMb() const { return ((Header() >> 4) & 0xFF) + 1; }
  unsigned Restore() const { return Header() >> 12; }
  unsigned Header() const { return static_cast<std::uint8_t>(data[0]) | static_cast<std::uint8_t>(data[1]) << 8; }
};

std::uint32_t Le(const std::string& s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(s.at(at + i));
  return v;
}

// The first entry of a one-entry archive, through its central directory.
Entry FirstEntry(const fs::path& zip) {
  std::string bytes = ReadFile(zip);
  std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) throw std::runtime_error("no end record in " + zip.string());
  std::size_t cd = Le(bytes, end + 16, 4);
  Entry entry;
  entry.method = static_cast<std::uint16_t>(Le(bytes, cd + 10, 2));
  std::size_t packed = Le(bytes, cd + 20, 4);
  entry.plain_size = Le(bytes, cd + 24, 4);
  std::size_t local = Le(bytes, cd + 42, 4);
  std::size_t data = local + 30 + Le(bytes, local + 26, 2) + Le(bytes, local + 28, 2);
  entry.data = bytes.substr(data, packed);
  return entry;
}

// Text of Zipf-distributed words, binary records, noise and runs: what
// fills a model fast and what keeps its binary contexts busy.
std::string MixedData(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> words;
  for (int i = 0; i < 3000; ++i) {
    std::string w;
    for (int n = 1 + rng() % 9; n > 0; --n) w += static_cast<char>('a' + rng() % 26);
    words.push_back(w);
  }
  std::string out;
  while (out.size() < size) {
    switch (rng() % 4) {
      case 0:
        for (int i = 0; i < 8000; ++i) {
          std::size_t k = words.size() * (rng() % 1000 + 1) / 1000;  // skewed towards the front
          out += words[(k * k / words.size()) % words.size()];
          out += i % 13 == 12 ? ".\n" : " ";
        }
        break;
      case 1:
        for (std::uint32_t i = 0, base = rng(); i < 8000; ++i) {
          base += rng() % 64;
          out.append(reinterpret_cast<const char*>(&base), 4);
          out += static_cast<char>(rng() % 4);
          out += '\0';
        }
        break;
      case 2:
        for (int i = 0; i < 20000; ++i) out += static_cast<char>(rng());
        break;
      default:
        out.append(2000 + rng() % 20000, static_cast<char>(rng() % 3));
    }
  }
  out.resize(size);
  return out;
}

class PpmdTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    drives_ = new testing_support::TempDrives();
    WriteFile(Dir() / "small.txt", MixedData(60000, 1).substr(0, 40000));
    WriteFile(Dir() / "mixed.bin", MixedData(2 * kMiB + 600000, 2));
  }
  static void TearDownTestSuite() {
    delete drives_;
    drives_ = nullptr;
  }
  static fs::path Dir() { return drives_->Root('C'); }

  // Compresses `source` with 7-Zip's `options` into a fresh archive.
  static Entry Compress(const std::string& source, const std::string& options) {
    static int count = 0;
    std::string zip = "a" + std::to_string(count++) + ".zip";
    testing_support::CommandResult made =
        testing_support::Run("7zz a -tzip " + options + " " + zip + " " + ShellQuote(source), Dir());
    if (made.exit_code != 0) throw std::runtime_error("7zz failed: " + made.output);
    return FirstEntry(Dir() / zip);
  }

  static Entry Small() {
    static Entry entry = Compress("small.txt", "-mx=5 -mm=PPMd");
    return entry;
  }

  static testing_support::TempDrives* drives_;
};

testing_support::TempDrives* PpmdTest::drives_ = nullptr;

TEST_F(PpmdTest, DecodesWhat7ZipWritesAtEveryOrderMemoryAndRestoration) {
  const struct {
    const char* source;
    const char* options;
    unsigned order;
    unsigned restore;  // 0: restart when full, 1: cut the model back
    unsigned memory_mb;  // 0: whatever 7-Zip picks
  } cases[] = {
      {"small.txt", "-mx=1 -mm=PPMd", 4, 0, 0},
      {"small.txt", "-mx=5 -mm=PPMd", 8, 0, 0},
      {"small.txt", "-mx=9 -mm=PPMd", 12, 1, 0},
      {"mixed.bin", "-mx=1 -mm=PPMd", 4, 0, 1},
      {"mixed.bin", "-mx=5 -mm=PPMd", 8, 0, 0},
      {"mixed.bin", "-mx=9 -mm=PPMd", 12, 1, 0},
      // A model of 1 MB fills again and again on 2.6 MiB: restarts, and cuts
      // back at the lowest and the highest order.
      {"mixed.bin", "-m0=PPMd:o=2:mem=1m", 2, 0, 1},
      {"mixed.bin", "-m0=PPMd:o=16:mem=1m", 16, 0, 1},
      {"mixed.bin", "-mx=9 -m0=PPMd:o=2:mem=1m", 2, 1, 1},
      {"mixed.bin", "-mx=9 -m0=PPMd:o=16:mem=1m", 16, 1, 1},
      {"mixed.bin", "-mx=7 -m0=PPMd:o=6:mem=2m", 6, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + c.options);
    const std::string source = ReadFile(Dir() / c.source);
    Entry entry = Compress(c.source, c.options);
    ASSERT_EQ(entry.method, 98);
    EXPECT_EQ(entry.Order(), c.order);
    EXPECT_EQ(entry.Restore(), c.restore);
    if (c.memory_mb) EXPECT_EQ(entry.MemoryMb(), c.memory_mb);
    ASSERT_EQ(entry.plain_size, source.size());

    Decoded out = Decode(entry.data, entry.plain_size);
    EXPECT_TRUE(out.bytes == source) << "differs from byte " << std::mismatch(out.bytes.begin(), out.bytes.end(),
                                                                              source.begin(), source.end()).first -
                                                                    out.bytes.begin();
    EXPECT_TRUE(out.ended);
  }
}

TEST_F(PpmdTest, StopsAtTheDeclaredSizeAndRefusesAStreamThatEndsBeforeIt) {
  const Entry entry = Small();
  const std::string source = ReadFile(Dir() / "small.txt");
  Decoded part = Decode(entry.data, 1000);
  EXPECT_EQ(part.bytes, source.substr(0, 1000));
  EXPECT_TRUE(part.ended);

  // 7-Zip ends its streams with an end mark, which must not come early.
  try {
    Decode(entry.data, entry.plain_size + 1);
    ADD_FAILURE() << "decoded past the end mark";
  } catch (const DecodeError& e) {
    EXPECT_NE(std::string(e.what()).find("ends before"), std::string::npos) << e.what();
  }

  // An entry of no bytes needs no stream at all.
  EXPECT_EQ(Decode("", 0).bytes, "");
}

TEST_F(PpmdTest, RefusesHeadersOutsideTheFormatOrOverTheMemoryBound) {
  const std::string stream = Small().data.substr(2);
  auto with_header = [&](unsigned header) {
    return std::string{static_cast<char>(header & 0xFF), static_cast<char>(header >> 8)} + stream;
  };
  const struct {
    std::string data;
    const char* says;
  } refused[] = {
      {with_header(0x0070), "order 1"},               // orders start at 2
      {with_header(0x2077), "restoration method 2"},  // freezing is not for ZIP
      {with_header(0xF077), "restoration method 15"},
      {"", "ends early"},
      {"\x07", "ends early"},
  };
  for (const auto& c : refused) {
    try {
      Decode(c.data, 40000);
      ADD_FAILURE() << c.says << ": decoded";
    } catch (const DecodeMemoryLimit& e) {
      ADD_FAILURE() << c.says << ": " << e.what();
    } catch (const DecodeError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }

  // 256 MB, the most a header can ask for, against a bound of 192 MB; then the
  // same model with room for it.
  try {
    Decode(with_header(0x0FF7), 40000, 192 * kMiB);
    ADD_FAILURE() << "took 256 MB";
  } catch (const DecodeMemoryLimit& e) {
    EXPECT_NE(std::string(e.what()).find("needs 256 MB"), std::string::npos) << e.what();
  }
  // The stream never fills 1 MB, so any model size decodes it alike.
  EXPECT_EQ(Decode(with_header(0x0FF7), 40000, 256 * kMiB).bytes, ReadFile(Dir() / "small.txt"));
}

TEST_F(PpmdTest, DamagedStreamsFailOrGiveOtherBytesNeverMore) {
  const Entry entry = Small();
  const std::string source = ReadFile(Dir() / "small.txt");
  std::vector<std::string> damaged;
  for (std::size_t cut : {std::size_t{3}, std::size_t{6}, entry.data.size() / 3, entry.data.size() - 9}) {
    damaged.push_back(entry.data.substr(0, cut));
  }
  for (std::size_t at : {std::size_t{2}, std::size_t{5}, std::size_t{40}, entry.data.size() / 2}) {
    for (char flip : {'\x01', '\x80', '\xFF'}) {
      std::string d = entry.data;
      d[at] = static_cast<char>(d[at] ^ flip);
      damaged.push_back(d);
    }
  }
  // A code of all ones cannot start a stream.
  damaged.push_back(entry.data.substr(0, 2) + std::string(4, '\xFF') + entry.data.substr(6));
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    try {
      Decoded out = Decode(damaged[i], entry.plain_size);
      EXPECT_NE(out.bytes, source);
    } catch (const DecodeError&) {
    }
  }

  // Truncated well before its end, the stream runs dry: a failure, which
  // stays a failure however often it is asked again.
  std::string half = entry.data.substr(0, entry.data.size() / 2);
  StringSource in(half);
  engine::DecodeParams params;
  params.plain_size = entry.plain_size;
  auto decoder = engine::MakePpmdDecoder(in, params);
  std::vector<std::uint8_t> buffer(entry.plain_size);
  EXPECT_THROW(decoder->Read(buffer.data(), buffer.size()), DecodeError);
  EXPECT_THROW(decoder->Read(buffer.data(), buffer.size()), DecodeError);
}

}  // namespace
