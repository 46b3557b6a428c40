/*
 * Checks WildcardMatch against a table: * matches any run, including none and across slashes, ?
 * matches exactly one character, and case is ignored.
 */
#include "common/wildcard.h"

#include <gtest/gtest.h>

namespace {

TEST(Wildcard, MatchesLikeTheWindowsCommandLine) {
  // The last pattern cannot match, since the text has no b, and it forces heavy backtracking.
  const struct { const char* pattern; const char* text; bool match; } cases[] = {
      {"*", "", true},           {"*", "a.txt", true},        {"*.txt", "A.TXT", true},
      {"*.txt", "a.txt.bak", false}, {"?.txt", "ab.txt", false}, {"a?c", "abc", true},
      {"a*b*c", "axxbyyc", true}, {"a*b*c", "axxbyy", false},  {"", "", true},
      {"", "a", false},          {"d*/x.txt", "docs/sub/x.txt", true},
      {"*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(common::WildcardMatch(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
  }
}

}  // namespace
