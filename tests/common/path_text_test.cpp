/*
 * Checks the text helpers in common/path_text, each against a table of inputs and expected
 * outputs: stripping a trailing backslash, adding and removing quotes, turning slashes into
 * backslashes, and replacing or escaping characters that could hide part of a UTF-8 name.
 */
#include "common/path_text.h"

#include <gtest/gtest.h>

namespace {

// Only one backslash is removed, so two backslashes become one, and a drive root loses its
// backslash too, giving "C:".
TEST(PathText, StripTrailingBackslash) {
  const struct { const char* in; const char* out; } cases[] = {
      {"C:\\", "C:"}, {"C:\\data", "C:\\data"}, {"C:\\data\\", "C:\\data"},
      {"", ""}, {"\\\\", "\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(common::StripTrailingBackslash(c.in), c.out) << c.in;
}

TEST(PathText, QuotedAndUnquoted) {
  EXPECT_EQ(common::Quoted("C:"), "\"C:\"");
  EXPECT_EQ(common::Quoted(""), "\"\"");
  // Unquoted removes only an enclosing pair, so a lone quote comes back unchanged.
  EXPECT_EQ(common::Unquoted("\"C:\\a b\""), "C:\\a b");
  EXPECT_EQ(common::Unquoted("C:\\a"), "C:\\a");
  EXPECT_EQ(common::Unquoted("\""), "\"");
}

TEST(PathText, ToBackslashesKeepsLength) {
  EXPECT_EQ(common::ToBackslashes("a/b/c.txt"), "a\\b\\c.txt");
  EXPECT_EQ(common::ToBackslashes("a\\b/c"), "a\\b\\c");
  // Only slash bytes change, so multi-byte UTF-8 sequences pass through and the length stays the
  // same.
  EXPECT_EQ(common::ToBackslashes("d\xC3\xA9/x"), "d\xC3\xA9\\x");
}

// Whatever can hide or turn round part of a name: C0, DEL, C1, the line and
// paragraph separators and the bidirectional controls; their neighbours stay.
TEST(PathText, ControlsReplacedAndEscaped) {
  const struct {
    std::string in;
    const char* replaced;
    const char* escaped;
  } cases[] = {
      {"rlo\xe2\x80\xaetxt.exe", "rlo_txt.exe", "rlo\\xe2\\x80\\xaetxt.exe"},         // U+202E
      {"a\xe2\x80\xaa" "b\xe2\x80\xad" "c", "a_b_c", "a\\xe2\\x80\\xaab\\xe2\\x80\\xadc"},  // U+202A, U+202D
      {"iso\xe2\x81\xa6x\xe2\x81\xa9", "iso_x_", "iso\\xe2\\x81\\xa6x\\xe2\\x81\\xa9"},   // U+2066, U+2069
      {"row\xe2\x80\xa8" "cut\xe2\x80\xa9", "row_cut_", "row\\xe2\\x80\\xa8cut\\xe2\\x80\\xa9"},
      {"del\x7f", "del_", "del\\x7f"},
      {"c1\xc2\x80\xc2\x85\xc2\x9f", "c1___", "c1\\xc2\\x80\\xc2\\x85\\xc2\\x9f"},
      {std::string("tab\tnul\0", 8), "tab_nul_", "tab\\x09nul\\x00"},
      // Their neighbours in the code space are ordinary characters.
      {"\xc2\xa0\xc3\xa4\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xe2\x82\xac",
       "\xc2\xa0\xc3\xa4\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xe2\x82\xac",
       "\xc2\xa0\xc3\xa4\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xe2\x82\xac"},
      {"cut short \xe2\x80", "cut short \xe2\x80", "cut short \xe2\x80"},
  };
  for (const auto& c : cases) {
    // ControlsReplaced puts one underscore for a whole multi-byte sequence, while ControlsEscaped
    // writes every byte as lowercase \xNN. An incomplete sequence at the end is left alone by
    // both.
    EXPECT_EQ(common::ControlsReplaced(c.in), c.replaced) << c.in;
    EXPECT_EQ(common::ControlsEscaped(c.in), c.escaped) << c.in;
  }
}

}  // namespace

