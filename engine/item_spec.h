#pragma once
// Turns the add window's item (a file, a directory, or a wildcard in the last
// component) into the list of files one add stores, with their entry names.

#include <optional>
#include <string_view>
#include <vector>

#include "common/drive_map.h"
#include "engine/write/item_file.h"

namespace engine {

// Windows command-line matching, ignoring ASCII case: "*" any run, "?" one
// character, and a pattern ending in ".*" also matches names without a dot
// (so "*.*" matches every name).
bool MatchesWildcard(std::string_view pattern, std::string_view name);

// The regular files `item` (Windows form, unquoted) names, in name order.
// A directory gives its files; a wildcard the matching files of its directory.
// Neither enters subdirectories or takes hidden (dot) files, unless the
// pattern itself starts with ".". A link to a regular file counts as that
// file. `skip` (the target archive) is left out wherever it turns up.
// `drives` resolves the item's path, relative forms from its current directories.
// Throws Failure(kNothingToAdd) when nothing is named, or the directory is missing.
std::vector<ItemFile> ExpandItem(std::string_view item, const std::optional<FileIdentity>& skip,
                                 const common::DriveMap& drives);

}  // namespace engine
