// Choosing an archive's code page: each candidate page's reading of the names
// is scored for how plausibly it reads as one writing system, and ICU's
// charset detector weighs in.

#include "engine/archive/name_code_page.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>

namespace engine {

namespace {

constexpr NameCodePage kCandidates[] = {
    // Earlier wins a tie. A Korean name of Hangul alone also reads as common
    // Chinese in CP936, and Western letters read alike in CP850 and CP437.
    NameCodePage::kCp949, NameCodePage::kCp936, NameCodePage::kCp950, NameCodePage::kCp932,
    NameCodePage::kCp866, NameCodePage::kCp1251, NameCodePage::kCp850, NameCodePage::kCp437,
    NameCodePage::kCp1252,
};

// Judging reads at most this many bytes of names; later names are only decoded.
constexpr std::size_t kJudgedBytes = 64 * 1024;

// Writing systems a page's letters may come from.
enum Script : unsigned {
  kLatin = 1,
  kCyrillic = 2,
  kHan = 4,
  kKana = 8,
  kHangul = 16,
  kBopomofo = 32,
};

unsigned ScriptsOf(NameCodePage page) {
  switch (page) {
    case NameCodePage::kCp932: return kHan | kKana | kLatin;  // Latin: full-width letters
    case NameCodePage::kCp936:
    case NameCodePage::kCp950: return kHan | kBopomofo | kLatin;
    case NameCodePage::kCp949: return kHangul | kHan | kLatin;
    case NameCodePage::kCp866:
    case NameCodePage::kCp1251: return kCyrillic;
    default: return kLatin;
  }
}

unsigned ScriptOf(UChar32 c) {
  UErrorCode error = U_ZERO_ERROR;
  switch (uscript_getScript(c, &error)) {
    case USCRIPT_COMMON:
    case USCRIPT_INHERITED: return ~0u;  // fits any page (the prolonged sound mark, combining marks)
    case USCRIPT_LATIN: return kLatin;
    case USCRIPT_CYRILLIC: return kCyrillic;
    case USCRIPT_HAN: return kHan;
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA: return kKana;
    case USCRIPT_HANGUL: return kHangul;
    case USCRIPT_BOPOMOFO: return kBopomofo;
    default: return 0;
  }
}

// Bytes of the character that starts with `lead` (the decoder has checked the sequence).
std::size_t CharSize(NameCodePage page, unsigned char lead) {
  if (lead < 0x81 || IsSingleByte(page)) return 1;
  if (page == NameCodePage::kCp932) return lead <= 0x9F || lead >= 0xE0 ? 2 : 1;
  return lead <= 0xFE ? 2 : 1;
}

// How common a character is, by where its standard put it: the first level
// holds the characters in everyday use, the second the rarer ones, and the
// vendors' extensions the rarest. A wrong page lands in the rare regions.
double Commonness(NameCodePage page, unsigned char lead, unsigned char trail, std::size_t size) {
  const unsigned code = lead << 8 | trail;
  switch (page) {
    case NameCodePage::kCp932:
      if (size == 1) return 0.25;  // half-width katakana
      if (lead <= 0x84 || (code >= 0x889F && code <= 0x9872)) return 1;
      if (code >= 0x989F && code <= 0xEAA4) return 0.75;
      return 0.25;
    case NameCodePage::kCp936:
      if (trail < 0xA1) return 0.25;
      if ((lead >= 0xA1 && lead <= 0xA9) || (lead >= 0xB0 && lead <= 0xD7)) return 1;
      if (lead >= 0xD8 && lead <= 0xF7) return 0.75;
      return 0.25;
    case NameCodePage::kCp949:
      if (trail < 0xA1) return 0.25;
      if ((lead >= 0xA1 && lead <= 0xAC) || (lead >= 0xB0 && lead <= 0xC8)) return 1;
      if (lead >= 0xCA && lead <= 0xFD) return 0.5;  // Hanja
      return 0.25;
    case NameCodePage::kCp950:
      if ((code >= 0xA140 && code <= 0xA3BF) || (code >= 0xA440 && code <= 0xC67E)) return 1;
      if (code >= 0xC940 && code <= 0xF9D5) return 0.75;
      return 0.25;
    default: return 1;
  }
}

// One candidate page over the judged names.
struct Judgement {
  NameCodePage page;
  bool decodes = true;
  double fit = 0;            // summed over the characters that are not ASCII
  std::size_t counted = 0;
  int confidence = 0;        // ICU's detector, 0..100
  std::string decoded;
  std::vector<std::uint32_t> ends;

  double Plausibility() const { return counted ? fit / static_cast<double>(counted) : 0; }
  double Score() const { return Plausibility() + 0.1 * confidence / 100.0; }
};

// Letters that Western European or Russian names seldom hold but a wrong
// page often gives: Icelandic, Turkish and Central European letters; the
// Cyrillic letters of other languages than Russian.
double LetterWeight(NameCodePage page, UChar32 c) {
  if (page == NameCodePage::kCp866 || page == NameCodePage::kCp1251) {
    const bool russian = (c >= 0x410 && c <= 0x44F) || c == 0x401 || c == 0x451;
    return russian ? 1 : 0.5;
  }
  if (IsSingleByte(page)) {
    switch (c) {
      case 0xD0: case 0xF0: case 0xDE: case 0xFE: case 0xDD: case 0xFD: case 0xFF: case 0x178:
      case 0x192: case 0xB5: case 0x131: case 0x160: case 0x161: case 0x17D: case 0x17E:
        return 0.5;
      case 0xD5: case 0xF5:  // Õ õ: Portuguese has them, but so has CP850 for CP1252's ä
        return 0.75;
      default: return 1;
    }
  }
  return 1;
}

// Korean names are mostly Sino-Korean nouns, whose syllables end in few
// consonants; Chinese bytes read as Korean give any of the 2,350 syllables.
double HangulWeight(UChar32 c) {
  if (c < 0xAC00 || c > 0xD7A3) return 1;
  const int final = (c - 0xAC00) % 28;
  const int vowel = (c - 0xAC00) / 28 % 21;
  const bool common_final = final == 0 || final == 1 || final == 4 || final == 8 || final == 16 || final == 17 ||
                            final == 19 || final == 20 || final == 21;  // none, ㄱ ㄴ ㄹ ㅁ ㅂ ㅅ ㅆ ㅇ
  const bool common_vowel = vowel != 3 && vowel != 10 && vowel != 15;  // ㅒ ㅙ ㅞ
  return common_final && common_vowel ? 1 : 0.75;
}

// Adds how well `name`, read in `page` as `utf8`, fits one writing system:
// letters of the page's scripts, digits and punctuation fit. Symbols (the
// box drawing of a wrong DOS page), letters of other scripts, rare letters,
// a capital after a small letter, punctuation or a number inside a word,
// more than two accented letters in a row and a word mixing ASCII letters
// with another script fit less or not at all. False for a control,
// private-use or unassigned character: no name holds those. Read as UTF-8,
// every character but a control fits.
bool AddFit(Judgement& judged, std::string_view name, std::string_view utf8) {
  const NameCodePage page = judged.page;
  const bool utf8_page = page == NameCodePage::kUtf8;
  const bool latin = !utf8_page && ScriptsOf(page) == kLatin;
  const bool cyrillic = page == NameCodePage::kCp866 || page == NameCodePage::kCp1251;
  const bool multi_byte = !utf8_page && !IsSingleByte(page);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const std::int32_t length = static_cast<std::int32_t>(utf8.size());
  std::int32_t at = 0;
  bool after_letter = false, after_ascii_letter = false, after_small = false, after_digit = false;
  int run = 0;             // letters that are not ASCII, in a row
  double taken_back = 0;   // what the last character loses if a letter follows it
  bool on_any_letter = false;  // ... any letter, or only an ASCII one
  for (std::size_t raw = 0; raw < name.size() && at < length;) {
    const unsigned char lead = static_cast<unsigned char>(name[raw]);
    const std::size_t size = utf8_page ? static_cast<std::size_t>(U8_COUNT_TRAIL_BYTES(lead)) + 1 : CharSize(page, lead);
    const unsigned char trail = raw + 1 < name.size() ? static_cast<unsigned char>(name[raw + 1]) : 0;
    raw += size;
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    const std::int8_t type = static_cast<std::int8_t>(u_charType(c));
    const std::uint32_t mask = U_MASK(type);
    const bool letter = (mask & U_GC_L_MASK) != 0;
    const bool small = type == U_LOWERCASE_LETTER;
    if (letter && taken_back > 0 && (on_any_letter || c < 0x80)) judged.fit -= taken_back;
    taken_back = 0;
    on_any_letter = false;
    if (c < 0x80) {
      after_letter = after_ascii_letter = letter;
      after_small = small;
      after_digit = (c >= '0' && c <= '9') || c == ' ';
      run = 0;
      continue;
    }
    if (utf8_page) {
      // Emoji, symbols, letters of any script and characters newer than
      // ICU's tables all stand in UTF-8 names; only controls give a wrong reading away.
      if (mask & (U_GC_CC_MASK | U_GC_CS_MASK)) return false;
      ++judged.counted;
      judged.fit += 1;
      continue;
    }
    if (mask & (U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CO_MASK | U_GC_CN_MASK | U_GC_CS_MASK)) return false;
    const double common = Commonness(page, lead, trail, size);
    double fit = 0;
    if (letter) {
      const unsigned script = ScriptOf(c);
      if (script & ScriptsOf(page)) fit = common * LetterWeight(page, c);
      if (page == NameCodePage::kCp949) fit *= HangulWeight(c);
      if ((type == U_UPPERCASE_LETTER || type == U_TITLECASE_LETTER) && after_small) fit *= 0.25;
      if (type == U_MODIFIER_LETTER && IsSingleByte(page)) fit = 0;  // CP437's superscript n
      if (c == 0xDF && !after_letter) fit = 0;                        // no word starts with ß
      if (latin && ++run > 2) fit = 0;
      if (cyrillic) {
        // Cyrillic never shares a word with Latin letters.
        if (after_ascii_letter) fit = 0;
        taken_back = fit;
      } else if (multi_byte) {
        // Chinese, Japanese and Korean do follow Latin letters ("PC資料"),
        // but seldom touch them on both sides, as a pair split wrong does.
        if (after_ascii_letter) fit /= 2;
        taken_back = after_ascii_letter ? fit : fit / 2;
      }
    } else if (mask & U_GC_M_MASK) {
      fit = after_letter ? common : 0;
    } else if (mask & U_GC_N_MASK) {
      fit = common;  // but not inside a word
      if (after_letter) taken_back = fit, on_any_letter = true;
    } else if (c == 0x2116 || c == 0x20AC || c == 0xB0) {
      // №, € and ° go with a number ("№15", "100 €", "20°"), not with one another.
      fit = after_digit ? common : common / 2;
    } else if (mask & (U_GC_P_MASK | U_GC_ZS_MASK)) {
      // Punctuation inside a Western or Russian word is a wrong page's letter;
      // Chinese and Japanese punctuation follows their letters.
      fit = common;
      if ((after_letter && !multi_byte) || after_ascii_letter) fit /= 2;
      if (!multi_byte || after_ascii_letter) taken_back = fit, on_any_letter = !multi_byte;
    }
    if (!letter) run = 0;
    judged.fit += fit;
    ++judged.counted;
    if (!(mask & U_GC_M_MASK)) {
      after_letter = letter;
      after_small = small;
      after_digit = (mask & U_GC_N_MASK) != 0;
    }
    after_ascii_letter = false;
  }
  return true;
}

// ICU's detector's confidence in each page: the multi-byte pages on the
// names' own bytes; the single-byte pages on their reading re-encoded in
// the ANSI page of the same script, which the detector knows.
class Detector {
 public:
  Detector() {
    UErrorCode error = U_ZERO_ERROR;
    detector_ = ucsdet_open(&error);
    if (U_FAILURE(error)) detector_ = nullptr;
  }
  ~Detector() { ucsdet_close(detector_); }
  Detector(const Detector&) = delete;
  Detector& operator=(const Detector&) = delete;

  // Confidence per ICU charset name in `bytes`.
  void Detect(const std::string& bytes, int (&confidence)[4], const char* const (&charsets)[4]) {
    std::fill(std::begin(confidence), std::end(confidence), 0);
    if (!detector_ || bytes.empty()) return;
    UErrorCode error = U_ZERO_ERROR;
    ucsdet_setText(detector_, bytes.data(), static_cast<std::int32_t>(bytes.size()), &error);
    std::int32_t found = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(detector_, &found, &error);
    if (U_FAILURE(error)) return;
    for (std::int32_t i = 0; i < found; ++i) {
      UErrorCode step = U_ZERO_ERROR;
      const char* name = ucsdet_getName(matches[i], &step);
      const int value = ucsdet_getConfidence(matches[i], &step);
      if (U_FAILURE(step)) continue;
      for (int k = 0; k < 4; ++k) {
        if (charsets[k] && std::strcmp(name, charsets[k]) == 0) confidence[k] = std::max(confidence[k], value);
      }
    }
  }

 private:
  UCharsetDetector* detector_ = nullptr;
};

// `utf8` in the page ICU's detector reads for the script, unmappable characters as '?'.
std::string Reencoded(const std::string& utf8, const char* page) {
  UErrorCode error = U_ZERO_ERROR;
  std::vector<char> out(utf8.size() + 1);
  std::int32_t length = ucnv_convert(page, "UTF-8", out.data(), static_cast<std::int32_t>(out.size()), utf8.data(),
                                     static_cast<std::int32_t>(utf8.size()), &error);
  if (U_FAILURE(error)) return {};
  return std::string(out.data(), static_cast<std::size_t>(length));
}

void SetConfidence(std::vector<Judgement>& judged, const std::vector<std::string_view>& names, std::size_t judged_names) {
  Detector detector;
  std::string joined;
  for (std::size_t i = 0; i < judged_names; ++i) {
    joined.append(names[i]);
    joined += '\n';
  }
  int confidence[4];
  static const char* const kMultiByte[4] = {"Shift_JIS", "GB18030", "EUC-KR", "Big5"};
  detector.Detect(joined, confidence, kMultiByte);
  for (Judgement& one : judged) {
    switch (one.page) {
      case NameCodePage::kCp932: one.confidence = confidence[0]; break;
      case NameCodePage::kCp936: one.confidence = confidence[1]; break;
      case NameCodePage::kCp949: one.confidence = confidence[2]; break;
      case NameCodePage::kCp950: one.confidence = confidence[3]; break;
      default: {
        if (!one.decodes) break;
        const bool cyrillic = one.page == NameCodePage::kCp866 || one.page == NameCodePage::kCp1251;
        static const char* const kCyrillic[4] = {"windows-1251", "ISO-8859-5", "KOI8-R", nullptr};
        static const char* const kWestern[4] = {"ISO-8859-1", "windows-1252", nullptr, nullptr};
        std::string lines;
        std::uint32_t start = 0;
        for (std::uint32_t end : one.ends) {
          lines.append(one.decoded, start, end - start);
          lines += '\n';
          start = end;
        }
        int single[4];
        std::string text = Reencoded(lines, cyrillic ? "windows-1251" : "windows-1252");
        detector.Detect(text, single, cyrillic ? kCyrillic : kWestern);
        one.confidence = *std::max_element(std::begin(single), std::end(single));
      }
    }
  }
}

}  // namespace

ChosenCodePage ChooseNameCodePage(const std::vector<std::string_view>& names) {
  std::size_t judged_names = 0;
  for (std::size_t bytes = 0; judged_names < names.size() && bytes < kJudgedBytes; ++judged_names) {
    bytes += names[judged_names].size();
  }
  auto judge = [&](NameCodePage page) {
    Judgement one;
    one.page = page;
    NameDecoder decoder(page);
    for (std::size_t i = 0; i < judged_names && one.decodes; ++i) {
      const std::size_t start = one.decoded.size();
      one.decodes = decoder.Decode(names[i], one.decoded) &&
                    AddFit(one, names[i], std::string_view(one.decoded).substr(start));
      one.ends.push_back(static_cast<std::uint32_t>(one.decoded.size()));
    }
    return one;
  };
  auto chosen = [&](Judgement& one) {
    ChosenCodePage made;
    made.page = one.page;
    if (one.decodes && judged_names == names.size()) {
      made.decoded = std::move(one.decoded);
      made.ends = std::move(one.ends);
    }
    return made;
  };

  // A reading that is mostly symbols, foreign letters or rare characters convinces nobody.
  constexpr double kConvincing = 0.75;
  const bool all_utf8 = std::all_of(names.begin(), names.end(), IsValidUtf8);
  if (all_utf8) {
    // Every name here holds a byte above 0x7F, so each valid one holds a
    // multi-byte sequence: bytes of another page almost never are that by
    // accident. Many tools write UTF-8 without the flag; it wins unless a
    // name reads as controls.
    Judgement utf8 = judge(NameCodePage::kUtf8);
    if (utf8.decodes) return chosen(utf8);
  }

  std::vector<Judgement> judged;
  for (NameCodePage page : kCandidates) judged.push_back(judge(page));
  SetConfidence(judged, names, judged_names);

  // The detector's confidences compare only within one kind of page: its
  // multi-byte guesses rest on common characters, its single-byte ones on
  // the ANSI page's letter triples. So it picks within each kind, and
  // plausibility alone between the kinds, a tie going to the earlier.
  auto kind = [](NameCodePage page) {
    return !IsSingleByte(page) ? 0 : page == NameCodePage::kCp866 || page == NameCodePage::kCp1251 ? 1 : 2;
  };
  Judgement* best_of_kind[3] = {};
  for (Judgement& one : judged) {
    if (!one.decodes || one.Plausibility() < kConvincing) continue;
    Judgement*& best = best_of_kind[kind(one.page)];
    if (!best || one.Score() > best->Score()) best = &one;
  }
  Judgement* best = nullptr;
  for (NameCodePage page : kCandidates) {
    Judgement* one = best_of_kind[kind(page)];
    if (one && one->page == page && (!best || one->Plausibility() > best->Plausibility())) best = one;
  }
  if (best) return chosen(*best);
  if (all_utf8) return ChosenCodePage{NameCodePage::kUtf8, {}, {}};
  for (Judgement& one : judged) {
    if (one.page == NameCodePage::kCp437) return chosen(one);
  }
  return ChosenCodePage{};
}

}  // namespace engine
