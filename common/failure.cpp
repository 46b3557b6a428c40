#include "common/failure.h"

#include <cerrno>
#include <cstring>

#include "common/path_text.h"

namespace common {

namespace {

// strerror_r comes in two kinds, chosen by the feature macros: the GNU one
// returns the text, the POSIX one fills the buffer.
[[maybe_unused]] const char* TextOf(const char* returned, const char*) { return returned; }
[[maybe_unused]] const char* TextOf(int returned, const char* buffer) {
  return returned == 0 ? buffer : "Unknown error";
}

}  // namespace

std::string ErrorText(int error) {
  char buffer[256] = {};
  return TextOf(strerror_r(error, buffer, sizeof buffer), buffer);
}

Failure::Failure(int number, std::string description)
    : std::runtime_error(std::move(description)), number_(number) {}

Failure FailureFromErrno(int error, const std::string& action, const std::string& path) {
  int number = kPathFileAccessError;
  switch (error) {
    case ENOENT: number = kFileNotFound; break;
    case ENOTDIR: number = kPathNotFound; break;
    case EEXIST: number = kFileAlreadyExists; break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: number = kDiskFull; break;
    case EACCES:
    case EPERM:
    case EROFS: number = kPermissionDenied; break;
    case ENODEV:
    case ENXIO: number = kDeviceUnavailable; break;
    default: break;
  }
  return Failure(number, action + " " + ControlsEscaped(path) + ": " + ErrorText(error));
}

}  // namespace common
