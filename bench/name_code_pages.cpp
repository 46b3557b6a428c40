// How often the code page chosen for an archive's names reads them wrong.
// For each language and code page, archives of k non-ASCII names drawn from
// the corpus that bench/make_name_corpus.py writes are encoded in that page,
// and the names the engine reads back are compared with the originals.
//
//   name_code_pages CORPUS.tsv [TRIALS]

#include <unicode/ucnv.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/archive/name_code_page.h"

namespace {

using engine::NameCodePage;

// `utf8` in `page`, or empty when a character has no place there.
std::string Encoded(const std::string& utf8, const char* page) {
  UErrorCode error = U_ZERO_ERROR;
  UConverter* to = ucnv_open(page, &error);
  ucnv_setFromUCallBack(to, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
  UConverter* from = ucnv_open("UTF-8", &error);
  std::vector<char> out(utf8.size() * 2 + 8);
  char* target = out.data();
  const char* source = utf8.data();
  ucnv_convertEx(to, from, &target, out.data() + out.size(), &source, utf8.data() + utf8.size(), nullptr, nullptr,
                 nullptr, nullptr, true, true, &error);
  ucnv_close(to);
  ucnv_close(from);
  if (U_FAILURE(error)) return {};
  return std::string(out.data(), target);
}

std::vector<std::string> ReadBack(const std::vector<std::string_view>& raw, engine::ChosenCodePage& chosen) {
  std::vector<std::string> names;
  engine::NameDecoder decoder(chosen.page);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    std::string name;
    if (!chosen.ends.empty()) {
      std::uint32_t start = i ? chosen.ends[i - 1] : 0;
      name = chosen.decoded.substr(start, chosen.ends[i] - start);
    } else if (!decoder.Decode(raw[i], name)) {
      name = "<undecodable>";
    }
    names.push_back(name);
  }
  return names;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: name_code_pages CORPUS.tsv [TRIALS]\n";
    return 2;
  }
  const int trials = argc > 2 ? std::atoi(argv[2]) : 1000;
  std::map<std::string, std::vector<std::string>> pools;  // "lang kind" -> names
  std::ifstream corpus(argv[1]);
  std::string line;
  while (std::getline(corpus, line)) {
    std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
    pools[line.substr(0, a) + " " + line.substr(a + 1, b - a - 1)].push_back(line.substr(b + 1));
  }
  const struct {
    const char* lang;
    NameCodePage page;
    const char* icu;
  } pairs[] = {
      {"ja", NameCodePage::kCp932, "windows-31j"},      {"zh_Hans", NameCodePage::kCp936, "windows-936-2000"},
      {"zh_Hant", NameCodePage::kCp950, "windows-950-2000"}, {"ko", NameCodePage::kCp949, "windows-949-2000"},
      {"ru", NameCodePage::kCp866, "ibm-866"},           {"ru", NameCodePage::kCp1251, "windows-1251"},
      {"de", NameCodePage::kCp850, "ibm-850"},           {"de", NameCodePage::kCp1252, "windows-1252"},
      {"de", NameCodePage::kCp437, "ibm-437"},           {"fr", NameCodePage::kCp850, "ibm-850"},
      {"fr", NameCodePage::kCp1252, "windows-1252"},     {"es", NameCodePage::kCp850, "ibm-850"},
      {"es", NameCodePage::kCp1252, "windows-1252"},     {"es", NameCodePage::kCp437, "ibm-437"},
      {"pt", NameCodePage::kCp850, "ibm-850"},           {"pt", NameCodePage::kCp1252, "windows-1252"},
      {"nordic", NameCodePage::kCp850, "ibm-850"},       {"nordic", NameCodePage::kCp1252, "windows-1252"},
  };
  const int sizes[] = {1, 2, 3, 5, 10, 30};
  std::mt19937 random(11);
  std::printf("%-8s %-5s %-7s", "language", "names", "page");
  for (int k : sizes) std::printf(" %6s", ("k=" + std::to_string(k)).c_str());
  std::printf("   wrong picks (k=1..)\n");
  for (const char* kind : {"hand", "dict"}) {
    for (const auto& pair : pairs) {
      auto found = pools.find(std::string(pair.lang) + " " + kind);
      if (found == pools.end()) continue;
      // The pool's names that are not ASCII and fit the page.
      std::vector<std::pair<std::string, std::string>> pool;
      for (const std::string& name : found->second) {
        std::string raw = Encoded(name, pair.icu);
        bool ascii = true;
        for (unsigned char c : raw) ascii = ascii && c < 0x80;
        if (!raw.empty() && !ascii) pool.emplace_back(name, raw);
      }
      if (pool.size() < 5) continue;
      std::printf("%-8s %-5s %-7s", pair.lang, kind, engine::CodePageName(pair.page));
      std::map<std::string, int> wrong;
      for (int k : sizes) {
        int failed = 0;
        for (int t = 0; t < trials; ++t) {
          std::vector<std::string_view> raw;
          std::vector<std::string> expected;
          for (int i = 0; i < k; ++i) {
            const auto& pick = pool[random() % pool.size()];
            expected.push_back(pick.first);
            raw.push_back(pick.second);
          }
          engine::ChosenCodePage chosen = engine::ChooseNameCodePage(raw);
          std::vector<std::string> back = ReadBack(raw, chosen);
          if (back != expected) {
            ++failed;
            if (std::getenv("SHOW") && wrong[engine::CodePageName(chosen.page)] < 3) {
              std::printf("\n    %s as %s:", expected[0].c_str(), engine::CodePageName(chosen.page));
              for (const std::string& name : back) std::printf(" %s", name.c_str());
            }
            ++wrong[engine::CodePageName(chosen.page)];
          }
        }
        std::printf(" %5.1f%%", 100.0 * failed / trials);
      }
      std::printf("  ");
      for (const auto& [page, count] : wrong) std::printf(" %s:%d", page.c_str(), count);
      std::printf("\n");
    }
  }
  return 0;
}
