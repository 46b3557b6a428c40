#include "common/path_text.h"

#include <gtest/gtest.h>

namespace {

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
  EXPECT_EQ(common::Unquoted("\"C:\\a b\""), "C:\\a b");
  EXPECT_EQ(common::Unquoted("C:\\a"), "C:\\a");
  EXPECT_EQ(common::Unquoted("\""), "\"");
}

TEST(PathText, ToBackslashesKeepsLength) {
  EXPECT_EQ(common::ToBackslashes("a/b/c.txt"), "a\\b\\c.txt");
  EXPECT_EQ(common::ToBackslashes("a\\b/c"), "a\\b\\c");
  EXPECT_EQ(common::ToBackslashes("d\xC3\xA9/x"), "d\xC3\xA9\\x");
}

}  // namespace
