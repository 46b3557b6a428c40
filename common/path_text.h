#pragma once
// Text rules for Windows-form paths and entry names, shared by every window.

#include <string>
#include <string_view>

namespace common {

// ASCII letters in lower case; every other byte as it is.
inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Removes one final "\" if there is one; "C:\" becomes "C:".
std::string StripTrailingBackslash(std::string_view path);

// The text between two double-quote characters.
std::string Quoted(std::string_view text);

// The inverse of Quoted: the text between a leading and a trailing quote,
// or the text unchanged when it is not quoted.
std::string Unquoted(std::string_view text);

// Every "/" replaced by "\"; the length is unchanged.
std::string ToBackslashes(std::string_view name);

}  // namespace common
