#include "engine/archive/entry_path.h"

#include <gtest/gtest.h>

#include "common/failure.h"

namespace {

using engine::CheckedEntryPath;

TEST(EntryPath, SplitsOnEitherSeparator) {
  const struct {
    const char* name;
    std::vector<std::string> parts;
    bool is_directory;
  } cases[] = {
      {"a.txt", {"a.txt"}, false},
      {"a/b/c.txt", {"a", "b", "c.txt"}, false},
      {"a\\b\\c.txt", {"a", "b", "c.txt"}, false},
      {"a//./b/", {"a", "b"}, true},
      {"dir\\", {"dir"}, true},
      {"..a/b..", {"..a", "b.."}, false},
      {"x/a:b", {"x", "a:b"}, false},
  };
  for (const auto& c : cases) {
    engine::EntryPath path = CheckedEntryPath(c.name);
    EXPECT_EQ(path.parts, c.parts) << c.name;
    EXPECT_EQ(path.is_directory, c.is_directory) << c.name;
  }
}

// In names from Unix "\\" is a character, but names that would be unsafe
// with it as a separator stay refused.
TEST(EntryPath, BackslashAsACharacter) {
  const struct {
    const char* name;
    std::vector<std::string> parts;
    bool is_directory;
  } cases[] = {
      {"QRSTUVWXYZ[\\]^_", {"QRSTUVWXYZ[\\]^_"}, false},
      {"a\\b/c.txt", {"a\\b", "c.txt"}, false},
      {"dir\\/", {"dir\\"}, true},
  };
  for (const auto& c : cases) {
    engine::EntryPath path = CheckedEntryPath(c.name, false);
    EXPECT_EQ(path.parts, c.parts) << c.name;
    EXPECT_EQ(path.is_directory, c.is_directory) << c.name;
  }
  // Names that would lead out with "\\" as a separator are cleaned as if it were one.
  const struct {
    const char* name;
    std::vector<std::string> parts;
  } cleaned[] = {
      {"..\\x", {"x"}},
      {"a\\..\\..\\x", {"a", "x"}},
      {"\\x", {"x"}},
      {"C:\\x", {"x"}},
      {"\\\\server\\share\\x", {"server", "share", "x"}},
  };
  for (const auto& c : cleaned) EXPECT_EQ(CheckedEntryPath(c.name, false).parts, c.parts) << c.name;
}

// What could lead out of the destination is dropped, as other tools do: the
// entry is written inside it, or, when nothing is left, not at all.
TEST(EntryPath, DropsWhatCouldLeaveTheDestination) {
  const struct {
    std::string name;
    std::vector<std::string> parts;  // none: the destination itself
  } cases[] = {
      {".", {}}, {"..", {}}, {"./", {}}, {"/", {}}, {"C:", {}}, {"C:\\", {}},
      {"../x", {"x"}}, {"a/../../x", {"a", "x"}}, {"a/..", {"a"}}, {"..\\x", {"x"}},
      {"a\\..\\..\\x", {"a", "x"}}, {"/x", {"x"}}, {"\\x", {"x"}},
      {"\\\\server\\share\\x", {"server", "share", "x"}}, {"//server/share/x", {"server", "share", "x"}},
      {"C:\\x", {"x"}}, {"c:x", {"x"}}, {"a:b", {"b"}},
      {"../../utes_test/New folder/somefile.txt", {"utes_test", "New folder", "somefile.txt"}},
  };
  for (const auto& c : cases) {
    engine::EntryPath path = CheckedEntryPath(c.name);
    EXPECT_EQ(path.parts, c.parts) << c.name;
    EXPECT_TRUE(path.is_directory || !c.parts.empty()) << c.name;
  }
  for (const std::string& name : std::vector<std::string>{"", std::string("a\0b", 3)}) {
    try {
      CheckedEntryPath(name);
      ADD_FAILURE() << name;
    } catch (const common::Failure& failure) {
      EXPECT_EQ(failure.number(), common::kUnsafeEntryName) << name;
    }
  }
}

}  // namespace

namespace {

// A refusal shows the whole name, its control characters (bidirectional
// overrides and DEL too) escaped rather than cutting it short.
TEST(EntryPath, RefusalsShowTheWholeName) {
  const struct {
    std::string name;
    const char* says;
  } cases[] = {
      {std::string("a\0/../../evil", 13), "\"a\\x00/../../evil\" has a name with a NUL character"},
      {std::string("tab\there\x7f\0x", 11), "\"tab\\x09here\\x7f\\x00x\" has a name with a NUL character"},
      {std::string("rlo\xe2\x80\xae\0x", 8), "\"rlo\\xe2\\x80\\xae\\x00x\" has a name with a NUL character"},
  };
  for (const auto& c : cases) {
    try {
      CheckedEntryPath(c.name);
      ADD_FAILURE() << c.name;
    } catch (const common::Failure& failure) {
      EXPECT_NE(failure.description().find(c.says), std::string::npos) << failure.description();
    }
  }
}

}  // namespace
