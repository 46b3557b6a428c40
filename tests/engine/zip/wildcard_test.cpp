/*
 * Checks engine::MatchesWildcard against a table of pattern and name pairs: case is ignored, "*.*"
 * also takes a name with no dot or only a leading one, "a.*" takes a bare "a", and "?" stands for
 * exactly one character.
 */
#include <gtest/gtest.h>

#include "engine/item_spec.h"

namespace {

TEST(MatchesWildcard, WindowsCommandLineRules) {
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "a.txt", true},     {"*.*", "noext", true},        {"*.*", ".profile", true},
      {"*", "a.b.c", true},       {"*.txt", "A.TXT", true},      {"*.txt", "a.txt.bak", false},
      {"?.txt", "ab.txt", false}, {"?.txt", "b.txt", true},      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYc_", false}, {"a.*", "a", true},            {"a.*", "ab", false},
      {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"R?PORT.*", "report", true},
  };
  // A failing row prints its pattern and name, since the table shares one EXPECT.
  for (const auto& c : cases) {
    EXPECT_EQ(engine::MatchesWildcard(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
  }
}

}  // namespace
