#include "tests/support/tools.h"

#include <stdio.h>
#include <sys/wait.h>

#include <array>

namespace testing_support {

const char* ScriptsDir() { return TARVO_TEST_SCRIPTS_DIR; }

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

CommandResult Run(const std::string& command, const std::filesystem::path& dir) {
  std::string full = dir.empty() ? command : "cd " + ShellQuote(dir.string()) + " && " + command;
  full += " 2>&1";
  CommandResult result;
  FILE* pipe = popen(full.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
  int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

CommandResult RunPython(const std::string& script, const std::string& args) {
  return Run("python3 -c " + ShellQuote(script) + (args.empty() ? "" : " " + args));
}

}  // namespace testing_support
