#include "engine/mapped_file.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csetjmp>
#include <mutex>

namespace engine {

FileMapping::~FileMapping() {
  if (base_) munmap(base_, mapped_);
}

bool FileMapping::Map(int fd, std::uint64_t offset, std::uint64_t length, bool writable) {
  static const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  std::uint64_t start = offset - offset % page;
  std::uint64_t span = length + (offset - start);
  if (length == 0 || span > SIZE_MAX) return false;
  void* base = mmap(nullptr, static_cast<std::size_t>(span), writable ? PROT_READ | PROT_WRITE : PROT_READ,
                    MAP_SHARED, fd, static_cast<off_t>(start));
  if (base == MAP_FAILED) return false;
  madvise(base, static_cast<std::size_t>(span), MADV_SEQUENTIAL);
  base_ = base;
  mapped_ = static_cast<std::size_t>(span);
  data_ = static_cast<unsigned char*>(base) + (offset - start);
  length_ = length;
  return true;
}

void FileMapping::Release() const {
  // On a shared file mapping this drops only our page table entries: written
  // pages stay in the file's cache and are read back from there if touched again.
  if (base_) madvise(base_, mapped_, MADV_DONTNEED);
}

namespace {

thread_local sigjmp_buf* guarded_jump = nullptr;
struct sigaction previous_bus_action;

void OnBusError(int, siginfo_t*, void*) {
  if (guarded_jump) siglongjmp(*guarded_jump, 1);
  // Not ours: the previous action takes the fault when it happens again.
  sigaction(SIGBUS, &previous_bus_action, nullptr);
}

}  // namespace

bool RunGuarded(void (*body)(void*), void* context) {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action = {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previous_bus_action);
  });
  sigjmp_buf jump;
  if (sigsetjmp(jump, 1) != 0) {
    guarded_jump = nullptr;
    return false;
  }
  guarded_jump = &jump;
  body(context);
  guarded_jump = nullptr;
  return true;
}

}  // namespace engine
