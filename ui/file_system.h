#pragma once
// The file-system calls the windows make: change directory, make directory,
// look a file up. Paths are Windows form and reach the disk only through
// common::DriveMap::Current(). Every failure is a common::Failure.

#include <QString>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// Makes `path` (any Windows form) the current directory of its drive; the
// current drive stays as it is. Fails with 68 when the drive is not ready and
// 76 when the path is not a reachable directory.
void ChangeDirectory(std::string_view path);

// Creates the one directory `path` names. Fails with 75 when something already
// exists there or the name is not one Windows allows (empty, one of <>:"/\|?*
// or a control character in it, a final dot or blank, a device name such as
// CON or LPT1), with 76 when the parent directory does not exist, with 68
// when the drive is not ready, and otherwise as the system call says.
void MakeDirectory(std::string_view path);

// The bare name of the ordinary file at `path`, or "" when there is none: a
// directory, a hidden file (a dot file) or anything that is not a regular
// file (a device, pipe or socket, which Windows would call system) gives "".
// Fails with 68 when the drive is not ready and 76 when there is no such drive.
std::string FindNormalFile(std::string_view path);

// True when `name` may name a new file or directory on Windows.
bool IsAllowedName(std::string_view name);

// The full Windows-form directory that the drive, directory and file lists
// move to for `text`: a drive as the drive list reads it ("c:" or
// "d: [label]") means that drive's current directory, anything else is
// resolved by the drive map. Fails with 68 when the drive is not ready and 76
// when the result is not an existing directory.
std::string ResolveListDirectory(std::string_view text);

// Whether a name typed into a file dialog goes through the drive map: it
// starts with a drive letter and colon ("C:\tmp\a.zip", "d:a.zip"), or it
// holds "\" ("old\a.zip"). Other names are native ones.
bool IsWindowsFormName(std::string_view name);

// The native path of a name typed into a file dialog that shows the native
// folder `folder`. The name goes through the drive map with the folder as its
// drive's current directory and that drive as the current one, so a relative
// name ("old\a.zip", "\a.zip", "a.zip") is taken from the folder; the map
// itself is left as it was. Fails with 76 for a drive the map does not have
// and 68 for one that is not ready.
std::filesystem::path TypedNameToNative(std::string_view name, const std::filesystem::path& folder);

// The names in the full Windows-form directory `dir` of its subdirectories,
// or of its regular files, sorted without regard to case; hidden ones (dot
// names) are left out. Fails with 68 when the drive is not ready and as the
// system says when the directory cannot be read.
enum class EntryKind { kDirectory, kFile };
std::vector<QString> ListEntries(std::string_view dir, EntryKind kind);

}  // namespace ui
