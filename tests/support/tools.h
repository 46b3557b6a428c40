#pragma once
// Runs the command-line tools that tests use to make and check archives
// (Info-ZIP zip and unzip, python3's zipfile).

#include <filesystem>
#include <string>

namespace testing_support {

// The folder of the scripts that make test archives (tests/support).
const char* ScriptsDir();

struct CommandResult {
  int exit_code = -1;
  std::string output;  // stdout and stderr together
};

// Runs `command` through /bin/sh in `dir` (the current directory when empty).
CommandResult Run(const std::string& command, const std::filesystem::path& dir = {});

// Runs a python3 script given as text, with `args` appended (already quoted).
CommandResult RunPython(const std::string& script, const std::string& args = "");

// Single-quotes `text` for the shell.
std::string ShellQuote(const std::string& text);

}  // namespace testing_support
