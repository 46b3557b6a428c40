// The path rules on their own: Windows-form paths through the drive map, the
// text rules the windows apply, the add's wildcard match and the check that
// decides where an extracted entry may go. The input is split at the first
// NUL byte into a current directory and a path (or pattern and name).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/drive_map.h"
#include "common/failure.h"
#include "common/path_text.h"
#include "engine/archive/entry_path.h"
#include "engine/item_spec.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;

bool Inside(const fs::path& path, const fs::path& root) {
  fs::path rel = path.lexically_normal().lexically_relative(root.lexically_normal());
  return !rel.empty() && *rel.begin() != "..";
}

void CheckDriveMap(const std::string& current, const std::string& path) {
  auto& scratch = fuzzing::Scratch::Get();
  fs::path c_root = scratch.base() / "in";
  fs::path d_root = scratch.out_root();
  fs::create_directories(d_root / "sub");
  common::DriveMap map({{'C', c_root}, {'D', d_root}}, 'C');
  try {
    map.ChangeDir(current);
  } catch (const common::Failure&) {
  }
  std::string full;
  try {
    full = map.FullPath(path);
  } catch (const common::Failure&) {
    return;
  }
  if (full.size() < 3 || full[1] != ':' || full[2] != '\\') fuzzing::Fail("FullPath is not absolute: " + full);
  if (full.find('/') != std::string::npos) fuzzing::Fail("FullPath kept a \"/\": " + full);
  if (full.size() > 3 && full.back() == '\\') fuzzing::Fail("FullPath ends in \"\\\": " + full);
  for (std::string_view bad : {"\\..\\", "\\.\\", "\\\\"}) {
    if (full.find(bad) != std::string::npos) fuzzing::Fail("FullPath left \"" + std::string(bad) + "\": " + full);
  }
  if (full.size() >= 3 && (full.ends_with("\\..") || full.ends_with("\\."))) fuzzing::Fail("FullPath end: " + full);
  if (map.FullPath(full) != full) fuzzing::Fail("FullPath is not stable: " + full);
  fs::path native;
  try {
    native = map.ToNative(path);
  } catch (const common::Failure&) {
    fuzzing::Fail("ToNative failed where FullPath succeeded: " + full);
  }
  fs::path root = map.Root(full[0]);
  if (native.lexically_normal() != root.lexically_normal() && !Inside(native, root)) {
    fuzzing::Fail("native path outside its drive: " + native.string());
  }
  // Back to Windows form: the same path, but for letter case of the drive.
  if (map.ToWindows(native) != full) fuzzing::Fail("ToWindows(ToNative) differs for " + full);
}

void CheckTextRules(const std::string& text) {
  std::string stripped = common::StripTrailingBackslash(text);
  bool had = !text.empty() && text.back() == '\\';
  if (stripped.size() + (had ? 1 : 0) != text.size() || text.compare(0, stripped.size(), stripped) != 0) {
    fuzzing::Fail("StripTrailingBackslash removed the wrong text");
  }
  std::string back = common::ToBackslashes(text);
  if (back.size() != text.size()) fuzzing::Fail("ToBackslashes changed the length");
  for (size_t i = 0; i < text.size(); ++i) {
    if (back[i] != (text[i] == '/' ? '\\' : text[i])) fuzzing::Fail("ToBackslashes changed another character");
  }
  if (common::Unquoted(common::Quoted(text)) != text) fuzzing::Fail("Unquoted(Quoted(x)) != x");
}

void CheckEntryName(const std::string& name) {
  engine::EntryPath path;
  try {
    path = engine::CheckedEntryPath(name);
  } catch (const common::Failure& failure) {
    if (failure.number() != common::kUnsafeEntryName) fuzzing::Fail("entry check failed with another number");
    return;
  }
  if (path.parts.empty()) {
    // Nothing left to write: the destination itself.
    if (!path.is_directory) fuzzing::Fail("accepted a file name with no parts");
    return;
  }
  const fs::path dest = "/dest/dir";
  fs::path where = dest;
  for (const auto& part : path.parts) {
    if (part.empty() || part == "." || part == "..") fuzzing::Fail("accepted part \"" + part + "\"");
    if (part.find_first_of(std::string("/\\\0", 3)) != std::string::npos) fuzzing::Fail("part holds a separator");
    where /= part;
  }
  if (!Inside(where, dest)) fuzzing::Fail("accepted name lands outside: " + name);
  // Dropping paths keeps the last part alone, which is inside too.
  if (!Inside(dest / path.parts.back(), dest)) fuzzing::Fail("dropped path lands outside: " + name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t cut = input.find('\0');
  std::string first = cut == std::string::npos ? std::string() : input.substr(0, cut);
  std::string second = cut == std::string::npos ? input : input.substr(cut + 1);

  CheckDriveMap(first, second);
  CheckTextRules(input);
  CheckEntryName(second);
  CheckEntryName(input);
  // The add's wildcard: any pattern against any name finishes and agrees with itself.
  bool matched = engine::MatchesWildcard(first, second);
  if (engine::MatchesWildcard(first, second) != matched) fuzzing::Fail("wildcard match is not stable");
  if (!first.empty() && first.find_first_of("*?") == std::string::npos && first.size() == second.size() &&
      first == second && !matched) {
    fuzzing::Fail("a name does not match itself");
  }
  return 0;
}
