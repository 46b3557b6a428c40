#pragma once
// Running a request in a forked child under limits or with powers dropped, so
// a test can fill the disk or refuse access without touching its own process.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>

namespace testing_support {

// What the child's request did: number 0 when it returned, else the
// common::Failure it threw (-2 for any other exception, -1 when the child died
// without a report). `peak_rss_kb` is the child's resident-set high-water mark
// at its end, `start_rss_kb` its resident size at its start (the mark is reset there).
struct ChildOutcome {
  int number = -1;
  std::string description;
  long start_rss_kb = 0;
  long peak_rss_kb = 0;
};

// Forks; the child runs `prepare` (limits, dropped powers), then `body`.
ChildOutcome RunInChild(const std::function<void()>& prepare, const std::function<void()>& body);

// Forks; the child runs `body` while the parent asks `ready(child)` about
// every millisecond, and kills the child with SIGKILL the first time it says
// true. False when the child ended before that.
bool KillChildWhen(const std::function<void()>& body, const std::function<bool(int pid)>& ready);

// The size of the largest regular file that process `pid` holds open below
// `dir`, named or not; -1 when it holds none.
long long OpenFileBytes(int pid, const std::filesystem::path& dir);

// Makes the file system refuse unnamed files (O_TMPFILE) to the caller from
// now on, as file systems without them do (EOPNOTSUPP). For a child only:
// it cannot be undone. Throws when it cannot.
void RefuseUnnamedFiles();

// Makes renames that may not replace anything (RENAME_NOREPLACE) fail with
// EINVAL from now on, as on file systems without them. For a child only.
void RefuseRenameNoReplace();

// How a file system lets a finished file take its name: linked from an
// unnamed file, or renamed from a named temporary, where renames may refuse
// to replace (RENAME_NOREPLACE) or not.
struct NamingForm {
  const char* name;
  bool refuse_unnamed;
  bool refuse_no_replace;
};
inline constexpr NamingForm kNamingForms[] = {{"unnamed files", false, false},
                                              {"named temporary files", true, false},
                                              {"named temporary files, no refusing rename", true, true}};
// Makes the file system behave as `form` says for the caller. For a child only.
void NameFilesAs(const NamingForm& form);

// Caps the size of every file the caller writes; writes past it fail with EFBIG.
void LimitFileSize(std::uint64_t bytes);

// Drops these capabilities (CAP_DAC_OVERRIDE, ...) from the caller's effective
// set, so file modes apply to root as to anyone else. Throws when it cannot.
void DropCapabilities(std::initializer_list<int> capabilities);

}  // namespace testing_support
