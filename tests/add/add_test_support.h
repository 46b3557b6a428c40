#pragma once
// Shared by the add window's tests and the main window's command tests:
// reading archives back with Info-ZIP and reading the main window's list.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "main_window/tesk_form.h"
#include "tests/support/tools.h"
#include "ui/scripted_dialogs.h"

namespace add_testing {

// The box a finished add shows.
inline const std::string kAdded = "Attention: File(s) added to .Zip file!";

// Entry names of `archive` from `unzip -Z1`, sorted.
inline std::vector<std::string> EntryNames(const std::filesystem::path& archive) {
  const auto result = testing_support::Run("unzip -Z1 " + testing_support::ShellQuote(archive.string()));
  EXPECT_EQ(result.exit_code, 0) << result.output;
  std::vector<std::string> names;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) names.push_back(line);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The bytes of one entry, read by python's zipfile.
inline std::string EntryBytes(const std::filesystem::path& archive, const std::string& name) {
  const auto result = testing_support::RunPython(
      "import sys, zipfile\n"
      "sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())\n",
      testing_support::ShellQuote(archive.string()) + " " + testing_support::ShellQuote(name));
  EXPECT_EQ(result.exit_code, 0) << result.output;
  return result.output;
}

// The main window's rows, top first, as "text|sub1|sub2|sub3".
inline std::vector<std::string> MainRows() {
  std::vector<std::string> rows;
  const ui::ListView::ListItemList& items = main_window::TeskForm::Get().ListView1().ListItems();
  for (int i = 1; i <= items.Count(); ++i) {
    const ui::ListItem row = items.Item(i);
    rows.push_back((QStringList{row.Text(), row.SubItem(1), row.SubItem(2), row.SubItem(3)}.join('|'))
                       .toStdString());
  }
  return rows;
}

// Each message box shown, as "title: text"; file dialogs left out.
inline std::vector<std::string> Boxes(const ui::ScriptedDialogs& dialogs) {
  std::vector<std::string> boxes;
  for (const auto& shown : dialogs.shown()) {
    if (shown.kind != ui::ScriptedDialogs::Shown::Kind::kMessage) continue;
    boxes.push_back((shown.title + ": " + shown.text).toStdString());
  }
  return boxes;
}

}  // namespace add_testing
