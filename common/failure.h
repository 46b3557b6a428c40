#pragma once
// The one failure type of the program. Every handler's trap catches it and
// reads its number and description, so every layer raises this and nothing else.

#include <stdexcept>
#include <string>

namespace common {

// Numbers the user may recognise from other Windows programs.
inline constexpr int kOverflow = 6;
inline constexpr int kFileNotFound = 53;
inline constexpr int kFileAlreadyExists = 58;
inline constexpr int kDiskFull = 61;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;
inline constexpr int kCancelled = 32755;

// The archive engine's own numbers.
inline constexpr int kNotAnArchive = 1001;       // not a ZIP, truncated, or no archive named
inline constexpr int kDamagedArchive = 1002;     // headers inconsistent or overlapping
inline constexpr int kUnsafeEntryName = 1003;    // would be written outside the destination
inline constexpr int kBadEntryData = 1004;       // CRC or size check failed
inline constexpr int kEncryptedEntry = 1005;
inline constexpr int kUnsupportedMethod = 1006;
inline constexpr int kNoSuchEntry = 1007;        // EntrySpec matched nothing
inline constexpr int kNothingToAdd = 1008;       // ItemSpec matched no file
inline constexpr int kNoCurrentEntry = 1009;     // walk past the end, or before a count
inline constexpr int kBadRequest = 1010;         // unknown request code
inline constexpr int kInternalError = 1011;      // a library refused in a way we did not expect
inline constexpr int kNotEnoughSpace = 1012;     // destination lacks room for an entry
inline constexpr int kPasswordNeeded = 1013;     // encrypted entry, no password given
inline constexpr int kWrongPassword = 1014;      // the password given does not open the entry
inline constexpr int kStopped = 1015;            // the user stopped the work

class Failure : public std::runtime_error {
 public:
  Failure(int number, std::string description);

  int number() const { return number_; }
  std::string description() const { return what(); }

 private:
  int number_;
};

// A failure for a failed system call on `path`, numbered from errno the way
// the user would expect (53 not found, 61 disk full, 70 permission denied...).
// Controls in `path` are escaped (common::ControlsEscaped).
Failure FailureFromErrno(int error, const std::string& action, const std::string& path);

// The system's text for `error`; safe on any thread, unlike strerror.
std::string ErrorText(int error);

}  // namespace common
