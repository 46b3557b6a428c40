#include "common/path_text.h"

#include <algorithm>

namespace common {

std::string StripTrailingBackslash(std::string_view path) {
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  return std::string(path);
}

std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted += text;
  quoted += '"';
  return quoted;
}

std::string Unquoted(std::string_view text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text.remove_prefix(1);
    text.remove_suffix(1);
  }
  return std::string(text);
}

std::string ToBackslashes(std::string_view name) {
  std::string result(name);
  std::replace(result.begin(), result.end(), '/', '\\');
  return result;
}

std::size_t ControlLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(at);
  if (first < 0x20 || first == 0x7F) return 1;
  const std::size_t left = text.size() - at;
  if (first == 0xC2 && left >= 2 && byte(at + 1) >= 0x80 && byte(at + 1) <= 0x9F) return 2;
  if (first == 0xE2 && left >= 3) {
    const unsigned char second = byte(at + 1);
    const unsigned char third = byte(at + 2);
    if (second == 0x80 && third >= 0xA8 && third <= 0xAE) return 3;  // U+2028-U+202E
    if (second == 0x81 && third >= 0xA6 && third <= 0xA9) return 3;  // U+2066-U+2069
  }
  return 0;
}

std::string ControlsReplaced(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (std::size_t length = ControlLength(text, at)) {
      result += '_';
      at += length;
    } else {
      result += text[at++];
    }
  }
  return result;
}

std::string ControlsEscaped(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string result;
  result.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = ControlLength(text, at);
    if (length == 0) {
      result += text[at++];
      continue;
    }
    for (; length > 0; --length, ++at) {
      const unsigned char byte = static_cast<unsigned char>(text[at]);
      result += "\\x";
      result += kHex[byte >> 4];
      result += kHex[byte & 0xF];
    }
  }
  return result;
}

}  // namespace common
