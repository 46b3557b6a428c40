#include "tests/support/child_process.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "common/failure.h"

namespace testing_support {

namespace {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when unknown.
long StatusKb(const char* field) {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long value = -1;
  size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
      value = std::atol(line + length + 1);
      break;
    }
  }
  std::fclose(status);
  return value;
}

// A forked child inherits its parent's high-water mark; start it afresh.
void ResetPeakRss() {
  FILE* clear = std::fopen("/proc/self/clear_refs", "w");
  if (!clear) return;
  std::fputs("5", clear);
  std::fclose(clear);
}

long PeakRssKb() {
  long peak = StatusKb("VmHWM");
  if (peak >= 0) return peak;
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

ChildOutcome RunInChild(const std::function<void()>& prepare, const std::function<void()>& body) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    close(pipe_fds[0]);
    ResetPeakRss();
    long start = StatusKb("VmRSS");
    std::string report;
    try {
      prepare();
      body();
      report = "0\n";
    } catch (const common::Failure& failure) {
      report = std::to_string(failure.number()) + "\n" + failure.description();
    } catch (const std::exception& other) {
      report = "-2\n" + std::string(other.what());
    }
    report = std::to_string(start) + " " + std::to_string(PeakRssKb()) + "\n" + report;
    const char* p = report.data();
    size_t left = report.size();
    while (left > 0) {
      ssize_t n = write(pipe_fds[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<size_t>(n);
    }
    _exit(0);  // no test-framework teardown in the child
  }
  close(pipe_fds[1]);
  std::string report;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ChildOutcome outcome;
  size_t first = report.find('\n');
  size_t second = first == std::string::npos ? std::string::npos : report.find('\n', first + 1);
  if (second == std::string::npos) {
    outcome.description = "the child died without a report (status " + std::to_string(status) + ")";
    return outcome;
  }
  std::sscanf(report.c_str(), "%ld %ld", &outcome.start_rss_kb, &outcome.peak_rss_kb);
  outcome.number = std::stoi(report.substr(first + 1, second - first - 1));
  outcome.description = report.substr(second + 1);
  return outcome;
}

bool KillChildWhen(const std::function<void()>& body, const std::function<bool(int pid)>& ready) {
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    try {
      body();
    } catch (...) {
    }
    _exit(0);  // no test-framework teardown in the child
  }
  bool killed = false;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (ready(child)) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return killed;
}

long long OpenFileBytes(int pid, const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  const std::string prefix = fs::weakly_canonical(dir).string() + "/";
  long long largest = -1;
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    // An unnamed file reads as "<dir>/#<inode> (deleted)".
    std::string target = fs::read_symlink(fd.path(), ec).string();
    struct stat info;
    if (ec || target.rfind(prefix, 0) != 0 || stat(fd.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      continue;
    }
    largest = std::max<long long>(largest, info.st_size);
  }
  return largest;
}

namespace {

// System call `nr` fails with `error` whenever its argument `arg` has `bit` set; all else goes through.
void RefuseCallsWith(int nr, int arg, unsigned bit, int error) {
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<unsigned>(offsetof(struct seccomp_data, args) + 8 * arg)),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, bit, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(error)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    throw std::runtime_error("cannot install the seccomp filter");
  }
}

}  // namespace

void RefuseUnnamedFiles() {
  // The kernel's own bit; glibc's O_TMPFILE and __O_TMPFILE carry O_DIRECTORY's too.
  constexpr unsigned kTmpFileBit = 020000000;
  static_assert((O_TMPFILE & ~O_DIRECTORY) == kTmpFileBit);
  RefuseCallsWith(SYS_openat, 2, kTmpFileBit, EOPNOTSUPP);
}

void RefuseRenameNoReplace() { RefuseCallsWith(SYS_renameat2, 4, RENAME_NOREPLACE, EINVAL); }

void NameFilesAs(const NamingForm& form) {
  if (form.refuse_unnamed) RefuseUnnamedFiles();
  if (form.refuse_no_replace) RefuseRenameNoReplace();
}

void LimitFileSize(std::uint64_t bytes) {
  signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG instead of killing
  struct rlimit limit = {bytes, bytes};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

void DropCapabilities(std::initializer_list<int> capabilities) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) throw std::runtime_error("capget failed");
  for (int cap : capabilities) data[cap / 32].effective &= ~(1u << (cap % 32));
  if (syscall(SYS_capset, &header, data) != 0) throw std::runtime_error("capset failed");
}

}  // namespace testing_support
