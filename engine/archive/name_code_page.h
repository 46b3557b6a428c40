#pragma once
// Names stored without the UTF-8 flag are in the code page of the machine
// that made the archive, which the archive does not record. One code page is
// chosen for a whole archive, from all its non-ASCII names together, so that
// a short name is never judged alone.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class NameCodePage : std::uint8_t {
  kCp437,   // DOS, US: the fallback
  kCp850,   // DOS, Western Europe
  kCp1252,  // Windows ANSI, Western Europe
  kCp866,   // DOS, Russian
  kCp1251,  // Windows ANSI, Cyrillic
  kCp932,   // Japanese (Shift_JIS)
  kCp936,   // Simplified Chinese (GBK)
  kCp949,   // Korean (Unified Hangul Code)
  kCp950,   // Traditional Chinese (Big5)
  kUtf8,    // every name was valid UTF-8
};

// Well-formed UTF-8 as ICU reads it: no overlong forms, surrogates or code
// points past U+10FFFF.
bool IsValidUtf8(std::string_view text);

// One byte a character: the DOS and ANSI pages of Western Europe and Russia.
bool IsSingleByte(NameCodePage page);

// "CP932", "UTF-8", ...
const char* CodePageName(NameCodePage page);

// Decodes names of one code page into UTF-8.
class NameDecoder {
 public:
  explicit NameDecoder(NameCodePage page);
  ~NameDecoder();
  NameDecoder(const NameDecoder&) = delete;
  NameDecoder& operator=(const NameDecoder&) = delete;

  // Appends the UTF-8 of `raw` to `out`. False when `raw` holds a byte
  // sequence the code page does not define; what was appended is then unspecified.
  bool Decode(std::string_view raw, std::string& out);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The archive's code page and, when judging it decoded them all, its names.
struct ChosenCodePage {
  NameCodePage page = NameCodePage::kCp437;
  // The UTF-8 of names[i] is decoded.substr(ends[i - 1], ends[i] - ends[i - 1])
  // (from 0 for i = 0); empty when the names were too many to keep.
  std::string decoded;
  std::vector<std::uint32_t> ends;
};

// `names`: the archive's names without the UTF-8 flag that are not ASCII.
// UTF-8 when every one is valid UTF-8 and none reads as controls; else the candidate page under which
// every name decodes and the names read most plausibly as one writing
// system, with ICU's charset detector weighing in; CP437 when none convinces.
ChosenCodePage ChooseNameCodePage(const std::vector<std::string_view>& names);

}  // namespace engine
