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
  for (const char* name : {"..\\x", "a\\..\\..\\x", "\\x", "C:\\x", "\\\\server\\share\\x"}) {
    try {
      CheckedEntryPath(name, false);
      ADD_FAILURE() << name;
    } catch (const common::Failure& failure) {
      EXPECT_EQ(failure.number(), common::kUnsafeEntryName) << name;
    }
  }
}

TEST(EntryPath, RefusesNamesThatCouldLeaveTheDestination) {
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "./", "../x", "a/../../x", "a/..", "..\\x", "a\\..\\..\\x", "/x", "\\x",
                           "\\\\server\\share\\x", "//server/share/x", "C:\\x", "c:x", "C:", "a:b", std::string("a\0b", 3)}) {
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

// What the refusal says: whether a ".." climbs out or stays inside, and the
// whole name, its control characters escaped rather than cutting it short.
TEST(EntryPath, RefusalsSayWhyAndShowTheWholeName) {
  const struct {
    std::string name;
    const char* says;
  } cases[] = {
      {"dir/../x.txt", "\"dir/../x.txt\" has a \"..\" part"},
      {"a/b/../../x.txt", "has a \"..\" part"},
      {"a/../../x.txt", "\"a/../../x.txt\" climbs out of the destination"},
      {"../x.txt", "climbs out of the destination"},
      {std::string("a\0/../../evil", 13), "\"a\\x00/../../evil\" has a name with a NUL character"},
      {"tab\there\x7f/../x", "\"tab\\x09here\\x7f/../x\" has a \"..\" part"},
      {"rlo\xe2\x80\xae/../x", "\"rlo\\xe2\\x80\\xae/../x\" has a \"..\" part"},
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
