#pragma once
// The one place that decides where an extracted entry may be written. Stored
// names are untrusted: "/" and "\" both separate parts (as on Windows), and
// what in a name could lead outside the destination is dropped. Directories below
// the destination are opened one part at a time and never through a
// symbolic link, so a link already in the destination cannot redirect a write.

#include <string>
#include <string_view>
#include <vector>

#include "engine/io/unique_fd.h"

namespace engine {

struct EntryPath {
  // No part is "", "." or ".."; none when the name leaves nothing to write
  // (then a directory: the destination itself).
  std::vector<std::string> parts;
  bool is_directory = false;       // the name ended with a separator
};

// The parts `name` will be written under, always inside the destination:
// as other tools do, a drive prefix, leading separators (absolute and UNC
// paths) and ".." parts are dropped, so "../../a/b.txt" is written as
// "a/b.txt". Throws Failure(kUnsafeEntryName) naming the entry for an
// empty name or one holding a NUL. "\\" separates parts; with
// `backslash_separates` false (a name from Unix) only "/" does, so "\\"
// stays a character of the name on disk, unless the name needed cleaning
// when read with "\\" as a separator: then it is cleaned that way.
EntryPath CheckedEntryPath(const std::string& name, bool backslash_separates = true);

// Opens `root` (a native directory path chosen by the user). Throws
// Failure(kPathNotFound) when it is missing, or the errno failure.
UniqueFd OpenDestination(const std::string& native_root, const std::string& shown_root);

// Opens the directory made of the first `count` parts below `root_fd`,
// creating the missing ones. A part that is a symbolic link, or not a
// directory, fails: links are refused with kUnsafeEntryName. `shown_root`
// is the destination as the user sees it, for messages.
UniqueFd OpenDirectoryUnder(int root_fd, const std::vector<std::string>& parts, size_t count,
                            const std::string& shown_root);

// `name` between double quotes for a message, controls (common::ControlLength)
// written as \xNN, so a NUL cannot cut the message short nor an override
// turn part of it around.
std::string QuotedName(std::string_view name);

// The destination path of `parts` as the user sees it ("C:\out\a\b.txt").
std::string ShownPath(const std::string& shown_root, const std::vector<std::string>& parts, size_t count);

}  // namespace engine
