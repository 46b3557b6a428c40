#include "tests/engine/zip/zip_test_support.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <sstream>

#include "common/failure.h"
#include "common/path_text.h"
#include "engine/zip_control.h"
#include "tests/support/tools.h"

namespace zip_testing {

namespace fs = std::filesystem;
using testing_support::Run;
using testing_support::ShellQuote;

void Add(const std::string& archive, const std::string& item) {
  engine::ZipControl control;
  control.setArchivePath(common::Quoted(archive));
  control.setItemSpec(common::Quoted(item));
  control.setRequest(engine::kZipAdd);
}

std::vector<std::string> Names(const fs::path& archive) {
  auto result = Run("unzip -Z1 " + ShellQuote(archive.string()));
  std::vector<std::string> names;
  if (result.exit_code != 0) return {"<unzip -Z1 failed: " + result.output + ">"};
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) names.push_back(line);
  return names;
}

std::vector<std::string> Leftovers(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.find("tarvo-partial") != std::string::npos) found.push_back(name);
  }
  return found;
}

void SetMtime(const fs::path& path, time_t seconds) {
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

struct stat StatOf(const fs::path& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info;
}

std::string Bytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(generator());
  return bytes;
}

ChildOutcome RunInChild(const std::function<void()>& prepare, const std::function<void()>& body) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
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
    ssize_t ignored = write(pipe_fds[1], report.data(), report.size());
    (void)ignored;
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string report;
  char buffer[512];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof(buffer))) > 0) report.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ChildOutcome outcome;
  size_t cut = report.find('\n');
  if (cut == std::string::npos) return outcome;
  outcome.number = std::stoi(report.substr(0, cut));
  outcome.description = report.substr(cut + 1);
  return outcome;
}

void DropFileReadOverride() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) throw std::runtime_error("capget failed");
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) data[cap / 32].effective &= ~(1u << (cap % 32));
  if (syscall(SYS_capset, &header, data) != 0) throw std::runtime_error("capset failed");
}

}  // namespace zip_testing
