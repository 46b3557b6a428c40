// The main window lists archives from Windows machines around the world
// under the names their makers typed.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCoreApplication>

#include "common/path_text.h"
#include "main_window/tesk_form.h"
#include "tests/support/code_page_names.h"
#include "tests/support/temp_drives.h"
#include "tests/ui/window_test_support.h"
#include "ui/form_instance.h"
#include "ui/program.h"
#include "ui/scripted_dialogs.h"

namespace {

using main_window::TeskForm;
using testing_support::CodePageArchive;

TEST(CodePageNamesInTheList, ShowTheNamesTheirMakersTyped) {
  window_test_support::EnsureApplication();
  int ended = 0;
  std::function<void()> previous_end = ui::SetEndProgramAction([&] { ++ended; });
  testing_support::TempDrives drives;
  TeskForm& form = TeskForm::Get();
  form.Show();
  for (const CodePageArchive& archive : testing_support::CodePageArchives()) {
    SCOPED_TRACE(archive.label);
    const std::string path = "C:\\" + archive.label + ".zip";
    testing_support::WriteCodePageArchive(archive, drives.Native(path));
    ui::ScriptedDialogs dialogs;
    dialogs.AnswerFile(QString::fromStdString(drives.Native(path).string()));
    dialogs.AnswerMessage(ui::kNo);
    form.Command1().click();

    // The last entry on top, each with "\" between its parts.
    std::vector<std::string> expected;
    for (auto name = archive.Shown().rbegin(); name != archive.Shown().rend(); ++name) {
      expected.push_back(common::ToBackslashes(*name));
    }
    QCoreApplication::sendPostedEvents();
    const QAbstractItemModel* model = form.ListView1().model();
    std::vector<std::string> listed;
    for (int r = 0; r < model->rowCount(); ++r) listed.push_back(model->index(r, 0).data().toString().toStdString());
    EXPECT_EQ(listed, expected);
  }
  ui::DestroyAllForms();
  ui::SetEndProgramAction(previous_end);
  EXPECT_EQ(ended, 0);
}

}  // namespace
