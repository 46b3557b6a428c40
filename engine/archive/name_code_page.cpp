// The code pages names come in, and their decoders into UTF-8.

#include "engine/archive/name_code_page.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>

namespace engine {

namespace {

constexpr std::size_t kPages = static_cast<std::size_t>(NameCodePage::kUtf8);

const char* IcuName(NameCodePage page) {
  switch (page) {
    case NameCodePage::kCp437: return "ibm-437";
    case NameCodePage::kCp850: return "ibm-850";
    case NameCodePage::kCp1252: return "windows-1252";
    case NameCodePage::kCp866: return "ibm-866";
    case NameCodePage::kCp1251: return "windows-1251";
    case NameCodePage::kCp932: return "windows-31j";
    case NameCodePage::kCp936: return "windows-936-2000";
    case NameCodePage::kCp949: return "windows-949-2000";
    case NameCodePage::kCp950: return "windows-950-2000";
    case NameCodePage::kUtf8: return "UTF-8";
  }
  return "ibm-437";
}

}  // namespace

bool IsSingleByte(NameCodePage page) {
  return page == NameCodePage::kCp437 || page == NameCodePage::kCp850 || page == NameCodePage::kCp1252 ||
         page == NameCodePage::kCp866 || page == NameCodePage::kCp1251;
}

bool IsValidUtf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::int32_t length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

namespace {

// The upper half of a single-byte page in UTF-8; the lower half is ASCII.
struct HighHalf {
  std::array<std::array<char, 4>, 128> utf8{};
};

const HighHalf& HighHalfOf(NameCodePage page) {
  static const std::array<HighHalf, kPages> tables = [] {
    std::array<HighHalf, kPages> made{};
    for (std::size_t index = 0; index < kPages; ++index) {
      const auto candidate = static_cast<NameCodePage>(index);
      if (!IsSingleByte(candidate)) continue;
      UErrorCode error = U_ZERO_ERROR;
      UConverter* converter = ucnv_open(IcuName(candidate), &error);
      for (int byte = 0x80; byte < 0x100; ++byte) {
        char in = static_cast<char>(byte);
        UChar out[2] = {0xFFFD, 0};
        UErrorCode step = U_ZERO_ERROR;
        if (converter) {
          ucnv_reset(converter);
          ucnv_toUChars(converter, out, 2, &in, 1, &step);
        }
        auto& utf8 = made[static_cast<std::size_t>(candidate)].utf8[byte - 0x80];
        std::int32_t at = 0;
        U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(utf8.data()), at, out[0]);
        utf8[3] = static_cast<char>(at);
      }
      ucnv_close(converter);
    }
    return made;
  }();
  return tables[static_cast<std::size_t>(page)];
}

}  // namespace

const char* CodePageName(NameCodePage page) {
  switch (page) {
    case NameCodePage::kCp437: return "CP437";
    case NameCodePage::kCp850: return "CP850";
    case NameCodePage::kCp1252: return "CP1252";
    case NameCodePage::kCp866: return "CP866";
    case NameCodePage::kCp1251: return "CP1251";
    case NameCodePage::kCp932: return "CP932";
    case NameCodePage::kCp936: return "CP936";
    case NameCodePage::kCp949: return "CP949";
    case NameCodePage::kCp950: return "CP950";
    case NameCodePage::kUtf8: return "UTF-8";
  }
  return "?";
}

struct NameDecoder::Impl {
  NameCodePage page;
  const HighHalf* high = nullptr;       // single-byte pages
  UConverter* converter = nullptr;      // the others
  std::vector<UChar> wide;

  ~Impl() { ucnv_close(converter); }
};

NameDecoder::NameDecoder(NameCodePage page) : impl_(std::make_unique<Impl>()) {
  impl_->page = page;
  if (IsSingleByte(page)) {
    impl_->high = &HighHalfOf(page);
  } else if (page != NameCodePage::kUtf8) {
    UErrorCode error = U_ZERO_ERROR;
    impl_->converter = ucnv_open(IcuName(page), &error);
    // An undefined sequence fails the name rather than becoming U+FFFD.
    if (impl_->converter) ucnv_setToUCallBack(impl_->converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    if (U_FAILURE(error)) {
      ucnv_close(impl_->converter);
      impl_->converter = nullptr;
    }
  }
}

NameDecoder::~NameDecoder() = default;

bool NameDecoder::Decode(std::string_view raw, std::string& out) {
  Impl& impl = *impl_;
  if (impl.page == NameCodePage::kUtf8) {
    out.append(raw);
    return IsValidUtf8(raw);
  }
  if (impl.high) {
    for (unsigned char c : raw) {
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else {
        const auto& utf8 = impl.high->utf8[c - 0x80];
        out.append(utf8.data(), static_cast<std::size_t>(utf8[3]));
      }
    }
    return true;
  }
  if (!impl.converter) return false;
  // Never more UTF-16 units than bytes.
  if (impl.wide.size() < raw.size() + 1) impl.wide.resize(raw.size() + 1);
  UErrorCode error = U_ZERO_ERROR;
  ucnv_reset(impl.converter);
  std::int32_t length = ucnv_toUChars(impl.converter, impl.wide.data(), static_cast<std::int32_t>(impl.wide.size()),
                                      raw.data(), static_cast<std::int32_t>(raw.size()), &error);
  if (U_FAILURE(error)) return false;
  std::size_t at = out.size();
  out.resize(at + 3 * static_cast<std::size_t>(length));
  auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
  std::int32_t written = static_cast<std::int32_t>(at);
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U16_NEXT(impl.wide.data(), i, length, c);
    // IBM's Japanese table swaps three ASCII controls; names keep ASCII as it is.
    if (impl.page == NameCodePage::kCp932 && c < 0x80) c = c == 0x1C ? 0x1A : c == 0x7F ? 0x1C : c == 0x1A ? 0x7F : c;
    U8_APPEND_UNSAFE(bytes, written, c);
  }
  out.resize(static_cast<std::size_t>(written));
  return true;
}

}  // namespace engine
