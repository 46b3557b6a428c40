#include "common/failure.h"

#include <cerrno>
#include <cstring>

namespace common {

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
  return Failure(number, action + " " + path + ": " + std::strerror(error));
}

}  // namespace common
