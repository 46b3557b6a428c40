#include "engine/parallel_deflate.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "common/failure.h"
#include "engine/compression_choice.h"
#include "engine/libzip_handles.h"

namespace engine {

struct ParallelDeflate::Slot {
  enum class State { kPending, kWorking, kDone, kReleased };
  State state = State::kPending;
  bool takes = false;
  std::uint64_t reserved = 0;  // bytes counted in flight for this slot
  // Written by one worker while kWorking; read by libzip's thread once kDone.
  std::unique_ptr<unsigned char[]> data;  // the deflated bytes, or the file's own when stored
  std::uint64_t data_size = 0;
  bool deflated = false;
  std::uint32_t crc = 0;
  std::optional<common::Failure> failure;
  int zip_code = 0;
  int system_code = 0;
  zip_uint64_t entry = 0;
};

namespace {

void SetFailure(ParallelDeflate::Slot& slot, int zip_code, int system_code, common::Failure failure) {
  slot.failure = std::move(failure);
  slot.zip_code = zip_code;
  slot.system_code = system_code;
  slot.data.reset();
}

void SetChanged(ParallelDeflate::Slot& slot, const ItemFile& file) {
  SetFailure(slot, ZIP_ER_CHANGED, 0,
             common::Failure(common::kPathFileAccessError,
                             "The file " + file.windows_path + " changed while it was being added"));
}

void SetReadError(ParallelDeflate::Slot& slot, const ItemFile& file, int zip_code, int error) {
  SetFailure(slot, zip_code, error, common::FailureFromErrno(error, "Cannot read", file.windows_path));
}

// Reads up to `size` bytes; the count read, or -1 with errno set.
ssize_t ReadFull(int fd, unsigned char* data, size_t size) {
  size_t filled = 0;
  while (filled < size) {
    ssize_t n = read(fd, data + filled, size - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(filled);
}

}  // namespace

// libzip's view of one slot: the finished bytes, with their method, size and CRC.
struct PrecompressedSource {
  ParallelDeflate* pool;
  size_t index;
  zip_t* archive;
  FirstFailure* failures;
  ProgressCounter* progress;
  bool method_set = false;
  std::uint64_t position = 0;
  zip_error_t error{};

  zip_int64_t Fail(const ParallelDeflate::Slot& slot) {
    failures->Record(*slot.failure);
    zip_error_set(&error, slot.zip_code, slot.system_code);
    return -1;
  }

  zip_int64_t Handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_STAT: {
        zip_stat_t* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error);
        if (!st) return -1;
        ParallelDeflate::Slot& slot = pool->WaitFor(index);
        if (slot.failure) return Fail(slot);
        if (!method_set) {
          // libzip copies the bytes as they are when the entry's method is the
          // one this source reports, and reads that method just after this
          // first stat; only now is it known.
          zip_int32_t method = slot.deflated ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
          zip_uint32_t level = slot.deflated ? static_cast<zip_uint32_t>(kDeflateLevel) : 0;
          if (zip_set_file_compression(archive, slot.entry, method, level) != 0) {
            zip_error_t* archive_error = zip_get_error(archive);
            zip_error_set(&error, zip_error_code_zip(archive_error), zip_error_code_system(archive_error));
            return -1;
          }
          method_set = true;
        }
        const ItemFile& file = pool->files_[index];
        zip_stat_init(st);
        st->size = static_cast<zip_uint64_t>(file.info.st_size);
        st->mtime = file.info.st_mtime;
        st->comp_size = slot.data_size;
        st->comp_method = slot.deflated ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
        st->encryption_method = ZIP_EM_NONE;
        st->crc = slot.crc;
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD |
                     ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_CRC;
        return sizeof(*st);
      }
      case ZIP_SOURCE_OPEN: {
        ParallelDeflate::Slot& slot = pool->WaitFor(index);
        if (slot.failure) return Fail(slot);
        // The bytes go once written; libzip reads each entry's data only once.
        if (slot.state != ParallelDeflate::Slot::State::kDone) {
          zip_error_set(&error, ZIP_ER_INTERNAL, 0);
          return -1;
        }
        position = 0;
        return 0;
      }
      case ZIP_SOURCE_READ: {
        ParallelDeflate::Slot& slot = *pool->slots_[index];
        std::uint64_t n = std::min<std::uint64_t>(len, slot.data_size - position);
        if (n > 0) std::memcpy(data, slot.data.get() + position, static_cast<size_t>(n));
        position += n;
        return static_cast<zip_int64_t>(n);
      }
      case ZIP_SOURCE_CLOSE:
        if (progress && position == pool->slots_[index]->data_size) {
          progress->Add(static_cast<std::uint64_t>(pool->files_[index].info.st_size));
        }
        pool->Release(index);
        return 0;
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error, data, len);
      case ZIP_SOURCE_FREE:
        pool->Release(index);
        zip_error_fini(&error);
        delete this;
        return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
      default:
        zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

  static zip_int64_t Callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    return static_cast<PrecompressedSource*>(user)->Handle(data, len, cmd);
  }
};

ParallelDeflate::ParallelDeflate(const std::vector<ItemFile>& files) : files_(files) {
  size_t taken = 0;
  slots_.reserve(files.size());
  for (const ItemFile& file : files) {
    auto slot = std::make_unique<Slot>();
    slot->takes = static_cast<std::uint64_t>(file.info.st_size) <= kWholeFileLimit;
    if (slot->takes) ++taken;
    slots_.push_back(std::move(slot));
  }
  size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  threads = std::min(threads, taken);
  for (size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

ParallelDeflate::~ParallelDeflate() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

bool ParallelDeflate::Takes(size_t index) const { return slots_[index]->takes; }

zip_source_t* ParallelDeflate::CreateSource(zip_t* archive, size_t index, FirstFailure* failures,
                                            ProgressCounter* progress) {
  auto* s = new PrecompressedSource{this, index, archive, failures, progress};
  zip_error_init(&s->error);
  zip_source_t* source = zip_source_function(archive, &PrecompressedSource::Callback, s);
  if (!source) {
    zip_error_fini(&s->error);
    delete s;
    throw FailureFromArchive(archive, common::kInternalError, "Cannot prepare " + files_[index].windows_path);
  }
  return source;
}

void ParallelDeflate::SetEntry(size_t index, zip_uint64_t entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  slots_[index]->entry = entry;
}

void ParallelDeflate::Work() {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(kDeflateLevel);
  for (;;) {
    size_t index;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      for (;;) {
        while (next_ < slots_.size() && !slots_[next_]->takes) ++next_;
        if (stop_ || next_ == slots_.size()) {
          lock.unlock();
          if (compressor) libdeflate_free_compressor(compressor);
          return;
        }
        // The file read in, and room for a deflated copy smaller than it.
        auto size = static_cast<std::uint64_t>(files_[next_].info.st_size);
        std::uint64_t cost = 2 * size;
        // Slots are taken in order, and libzip frees each before it waits for
        // the next: when the one it waits for is next, nothing is in flight.
        if (in_flight_ == 0 || in_flight_ + cost <= kBytesInFlight) {
          index = next_++;
          slots_[index]->state = Slot::State::kWorking;
          slots_[index]->reserved = cost;
          in_flight_ += cost;
          break;
        }
        work_ready_.wait(lock);
      }
    }
    Compress(index, compressor);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Slot& slot = *slots_[index];
      std::uint64_t held = slot.data ? slot.data_size : 0;
      in_flight_ -= slot.reserved - std::min(slot.reserved, held);
      slot.reserved = std::min(slot.reserved, held);
      slot.state = Slot::State::kDone;
    }
    result_ready_.notify_all();
    work_ready_.notify_all();
  }
}

void ParallelDeflate::Compress(size_t index, libdeflate_compressor* compressor) {
  Slot& slot = *slots_[index];
  const ItemFile& file = files_[index];
  if (!compressor) {
    SetFailure(slot, ZIP_ER_MEMORY, 0,
               common::Failure(common::kInternalError, "Cannot start compressing " + file.windows_path));
    return;
  }
  // O_NONBLOCK: should the name now be a FIFO, opening must not hang.
  int fd = open(file.native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return SetReadError(slot, file, ZIP_ER_OPEN, errno);
  auto size = static_cast<size_t>(file.info.st_size);
  try {
    struct stat now;
    if (fstat(fd, &now) != 0) {
      SetReadError(slot, file, ZIP_ER_READ, errno);
    } else if (!SameVersion(now, file.info)) {
      SetChanged(slot, file);
    } else {
      std::unique_ptr<unsigned char[]> input(new unsigned char[std::max<size_t>(size, 1)]);
      ssize_t got = ReadFull(fd, input.get(), size);
      unsigned char extra;
      // Fewer bytes than listed, or more, or a different file by the end: changed.
      ssize_t more = got < 0 ? 0 : ReadFull(fd, &extra, 1);
      if (got < 0 || more < 0) {
        SetReadError(slot, file, ZIP_ER_READ, errno);
      } else if (static_cast<size_t>(got) != size || more != 0) {
        SetChanged(slot, file);
      } else if (fstat(fd, &now) != 0) {
        SetReadError(slot, file, ZIP_ER_READ, errno);
      } else if (!SameVersion(now, file.info)) {
        SetChanged(slot, file);
      } else {
        slot.crc = libdeflate_crc32(0, input.get(), size);
        size_t packed = 0;
        std::unique_ptr<unsigned char[]> output;
        if (size > 0) {
          // Only a smaller result is worth keeping; otherwise the file is stored.
          output.reset(new unsigned char[size]);
          packed = libdeflate_deflate_compress(compressor, input.get(), size, output.get(), size - 1);
        }
        if (packed > 0) {
          slot.data = std::move(output);
          slot.data_size = packed;
          slot.deflated = true;
        } else {
          slot.data = std::move(input);
          slot.data_size = size;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    SetFailure(slot, ZIP_ER_MEMORY, 0,
               common::Failure(common::kInternalError, "Not enough memory to add " + file.windows_path));
  }
  close(fd);
}

ParallelDeflate::Slot& ParallelDeflate::WaitFor(size_t index) {
  std::unique_lock<std::mutex> lock(mutex_);
  Slot& slot = *slots_[index];
  result_ready_.wait(lock, [&] {
    return slot.state == Slot::State::kDone || slot.state == Slot::State::kReleased;
  });
  return slot;
}

void ParallelDeflate::Release(size_t index) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& slot = *slots_[index];
    // A slot still being worked on is dropped with the pool.
    if (slot.state != Slot::State::kDone) return;
    slot.state = Slot::State::kReleased;
    slot.data.reset();
    in_flight_ -= slot.reserved;
    slot.reserved = 0;
  }
  work_ready_.notify_all();
}

}  // namespace engine
