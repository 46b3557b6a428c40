#pragma once
// Text rules for Windows-form paths and entry names, shared by every window.

#include <cstddef>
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

// The length in bytes of the control at `at` in the UTF-8 `text`, or 0 when
// there is none. Controls here are what can hide or disguise part of a name:
// C0 controls, DEL, C1 controls (U+0080-U+009F), the line and paragraph
// separators (U+2028, U+2029) and the bidirectional embeddings, overrides
// and isolates (U+202A-U+202E, U+2066-U+2069).
std::size_t ControlLength(std::string_view text, std::size_t at);

// Each control in `text` replaced by one "_", as names are on disk and in the list.
std::string ControlsReplaced(std::string_view text);

// Each byte of each control in `text` written as \xNN, for messages.
std::string ControlsEscaped(std::string_view text);

}  // namespace common
