#pragma once
// What the destination window's tests share: drives C: and D: on temporary
// directories, archives made with python's zipfile, and the boxes shown.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "extract/form1.h"
#include "main_window/tesk_form.h"
#include "tests/support/temp_drives.h"
#include "tests/support/tools.h"
#include "tests/ui/window_test_support.h"
#include "ui/form_instance.h"
#include "ui/scripted_dialogs.h"

namespace form1_test_support {

// The box a finished extraction shows.
inline const std::string kComplete = "Attention!: Extraction complete";

namespace fs = std::filesystem;

// Writes a ZIP archive of (name, contents) entries, stored uncompressed so a
// test can find an entry's bytes in the file.
inline void MakeZip(const fs::path& native,
                    const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string args = testing_support::ShellQuote(native.string());
  for (const auto& [name, contents] : entries) {
    args += " " + testing_support::ShellQuote(name) + " " + testing_support::ShellQuote(contents);
  }
  const auto result = testing_support::RunPython(
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
      "    a = sys.argv[2:]\n"
      "    for i in range(0, len(a), 2):\n"
      "        z.writestr(zipfile.ZipInfo(a[i], (2021, 3, 4, 5, 6, 8)), a[i + 1])\n",
      args);
  ASSERT_EQ(result.exit_code, 0) << result.output;
}

// Every box shown, as "title: text".
inline std::vector<std::string> Boxes(const ui::ScriptedDialogs& dialogs) {
  std::vector<std::string> boxes;
  for (const auto& shown : dialogs.shown()) {
    boxes.push_back((shown.title + ": " + shown.text).toStdString());
  }
  return boxes;
}

// Every regular file under `root`, as paths relative to it with "/".
inline std::vector<std::string> FilesUnder(const fs::path& root) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The window the system made active, once its queued activation arrived.
inline QWidget* ActiveWindow() {
  QApplication::processEvents();
  return QApplication::activeWindow();
}

class Form1Test : public ::testing::Test {
 protected:
  Form1Test() : drives_(/*with_d=*/true) { window_test_support::EnsureApplication(); }
  void TearDown() override { ui::DestroyAllForms(); }

  fs::path Native(const std::string& windows) const { return drives_.Native(windows); }
  QString NativeText(const std::string& windows) const {
    return QString::fromStdString(Native(windows).string());
  }

  // The window as a first Show leaves it.
  extract::Form1& ShownForm1() {
    extract::Form1& form = extract::Form1::Get();
    form.Show();
    return form;
  }

  // Picks a drive in Drive1 the way a user does.
  static void PickDrive(extract::Form1& form, const char* text) {
    const int index = form.Drive1().findText(text);
    ASSERT_GE(index, 0) << text;
    form.Drive1().setCurrentIndex(index);
  }

  testing_support::TempDrives drives_;
};

}  // namespace form1_test_support
