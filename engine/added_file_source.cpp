#include "engine/added_file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/libzip_handles.h"

namespace engine {

namespace {

struct FileSource {
  ItemFile file;
  FirstFailure* failures;
  ProgressCounter* progress;
  int fd = -1;
  zip_uint64_t bytes_read = 0;
  zip_error_t error{};
};

zip_int64_t Fail(FileSource* s, int zip_code, int system_code, common::Failure failure) {
  s->failures->Record(std::move(failure));
  zip_error_set(&s->error, zip_code, system_code);
  return -1;
}

zip_int64_t Changed(FileSource* s) {
  return Fail(s, ZIP_ER_CHANGED, 0,
              common::Failure(common::kPathFileAccessError,
                              "The file " + s->file.windows_path + " changed while it was being added"));
}

zip_int64_t ReadError(FileSource* s, int error) {
  return Fail(s, ZIP_ER_READ, error, common::FailureFromErrno(error, "Cannot read", s->file.windows_path));
}

zip_int64_t Callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* s = static_cast<FileSource*>(user);
  switch (cmd) {
    case ZIP_SOURCE_OPEN: {
      // O_NONBLOCK: should the name now be a FIFO, opening must not hang.
      s->fd = open(s->file.native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      if (s->fd < 0) {
        int error = errno;
        return Fail(s, ZIP_ER_OPEN, error, common::FailureFromErrno(error, "Cannot read", s->file.windows_path));
      }
      struct stat now;
      if (fstat(s->fd, &now) != 0) return ReadError(s, errno);
      if (!SameVersion(now, s->file.info)) return Changed(s);
      s->bytes_read = 0;
      return 0;
    }
    case ZIP_SOURCE_READ: {
      ssize_t n;
      do {
        n = read(s->fd, data, len);
      } while (n < 0 && errno == EINTR);
      if (n < 0) return ReadError(s, errno);
      s->bytes_read += static_cast<zip_uint64_t>(n);
      if (s->progress) s->progress->Add(static_cast<std::uint64_t>(n));
      auto expected = static_cast<zip_uint64_t>(s->file.info.st_size);
      if (s->bytes_read > expected) return Changed(s);
      if (n == 0) {
        struct stat now;
        if (fstat(s->fd, &now) != 0) return ReadError(s, errno);
        if (s->bytes_read != expected || !SameVersion(now, s->file.info)) return Changed(s);
      }
      return n;
    }
    case ZIP_SOURCE_CLOSE:
      if (s->fd >= 0) close(s->fd);
      s->fd = -1;
      return 0;
    case ZIP_SOURCE_STAT: {
      zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->error);
      if (!st) return -1;
      zip_stat_init(st);
      st->size = static_cast<zip_uint64_t>(s->file.info.st_size);
      st->mtime = s->file.info.st_mtime;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
      if (s->fd >= 0) close(s->fd);
      zip_error_fini(&s->error);
      delete s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

bool SameVersion(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

zip_source_t* CreateAddedFileSource(zip_t* archive, const ItemFile& file, FirstFailure* failures,
                                    ProgressCounter* progress) {
  auto* s = new FileSource{file, failures, progress};
  zip_error_init(&s->error);
  zip_source_t* source = zip_source_function(archive, Callback, s);
  if (!source) {
    zip_error_fini(&s->error);
    delete s;
    throw FailureFromArchive(archive, common::kInternalError, "Cannot prepare " + file.windows_path);
  }
  return source;
}

}  // namespace engine
