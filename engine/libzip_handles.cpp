#include "engine/libzip_handles.h"

namespace engine {

namespace {

int NumberFor(int zip_code, int fallback) {
  switch (zip_code) {
    case ZIP_ER_NOENT: return common::kFileNotFound;
    case ZIP_ER_EXISTS: return common::kFileAlreadyExists;
    case ZIP_ER_MEMORY: return common::kInternalError;
    case ZIP_ER_NOZIP: return common::kNotAnArchive;
    case ZIP_ER_INCONS:
    case ZIP_ER_CRC: return common::kDamagedArchive;
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: return common::kEncryptedEntry;
    case ZIP_ER_COMPNOTSUPP: return common::kUnsupportedMethod;
    case ZIP_ER_RDONLY: return common::kPermissionDenied;
    default: return fallback;
  }
}

}  // namespace

common::Failure FailureFromZipError(zip_error_t* error, int number, const std::string& context) {
  int zip_code = zip_error_code_zip(error);
  std::string text = zip_error_strerror(error);
  int system_code = zip_error_code_system(error);
  bool is_system = zip_error_system_type(error) == ZIP_ET_SYS;
  zip_error_fini(error);
  if (is_system && system_code != 0) {
    return common::FailureFromErrno(system_code, context, "(" + text + ")");
  }
  return common::Failure(NumberFor(zip_code, number), context + ": " + text);
}

common::Failure FailureFromArchive(zip_t* archive, int number, const std::string& context) {
  zip_error_t* error = zip_get_error(archive);
  int zip_code = zip_error_code_zip(error);
  int system_code = zip_error_code_system(error);
  std::string text = zip_error_strerror(error);
  if (zip_error_system_type(error) == ZIP_ET_SYS && system_code != 0) {
    return common::FailureFromErrno(system_code, context, "(" + text + ")");
  }
  return common::Failure(NumberFor(zip_code, number), context + ": " + text);
}

}  // namespace engine
