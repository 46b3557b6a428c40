// Open's count as long work, driven by real queued input through the real
// handler: a click made while the archive is read and listed is handled once
// the open has returned, not before "Unzip the file?".

#include <QApplication>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "main_window/tesk_form.h"
#include "tests/support/temp_drives.h"
#include "tests/support/tools.h"
#include "tests/ui/window_test_support.h"
#include "ui/form_instance.h"
#include "ui/program.h"
#include "ui/scripted_dialogs.h"

namespace {

using main_window::TeskForm;

TEST(OpenLongWork, ClearClickedDuringTheCountRunsAfterTheOpen) {
  window_test_support::EnsureApplication();
  testing_support::TempDrives drives;
  const auto made = testing_support::RunPython(
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "    for i in range(20000): z.writestr('f%06d' % i, b'')\n",
      testing_support::ShellQuote(drives.Native("C:\\many.zip").string()));
  ASSERT_EQ(made.exit_code, 0) << made.output;

  TeskForm& main = TeskForm::Get();
  main.Show();
  ui::ScriptedDialogs dialogs;
  dialogs.AnswerFile(QString::fromStdString(drives.Native("C:\\many.zip").string()));
  dialogs.AnswerMessage(ui::kNo);
  int rows_at_question = -1;
  QString status_at_question;
  dialogs.OnShow([&](const ui::ScriptedDialogs::Shown& shown) {
    if (shown.text != "Unzip the file?") return;
    rows_at_question = main.ListView1().ListItems().Count();
    status_at_question = main.Text1().text();
  });
  // Made as the open starts: its first look at the queue finds it.
  window_test_support::QueueClick(&main.Command3());
  main.Command1().click();
  EXPECT_EQ(rows_at_question, 20000);
  EXPECT_FALSE(status_at_question.isEmpty());
  EXPECT_EQ(main.ListView1().ListItems().Count(), 20000);
  // Back in the main loop, the click clears the form.
  EXPECT_TRUE(window_test_support::ProcessUntil([&] { return main.ListView1().ListItems().Count() == 0; }));
  EXPECT_TRUE(main.Text1().text().isEmpty());
  ui::DestroyAllForms();
}

// A damaged archive whose recovery decodes 4 GiB: Escape, Exit or the
// window's close, made as the open starts, stops the count. The open ends
// quietly, as its trap does, with no box and nothing listed; Exit and the
// close then end the program.
TEST(OpenLongWork, EscapeExitAndCloseStopALongCount) {
  window_test_support::EnsureApplication();
  testing_support::TempDrives drives;
  const auto made =
      testing_support::Run(std::string("python3 ").append(testing_support::ScriptsDir()).append("/long_recovery_archive.py long.zip"),
                           drives.Native("C:\\"));
  ASSERT_EQ(made.exit_code, 0) << made.output;
  int ended = 0;
  const std::function<void()> previous = ui::SetEndProgramAction([&] { ++ended; });
  const struct {
    const char* how;
    std::function<void(TeskForm&)> queue;
    bool ends_program;
  } cases[] = {
      {"Escape", [](TeskForm& main) { window_test_support::QueueKey(&main, Qt::Key_Escape); }, false},
      {"Exit", [](TeskForm& main) { window_test_support::QueueClick(&main.Command2()); }, true},
      {"close", [](TeskForm& main) { window_test_support::QueueClose(&main); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    ended = 0;
    TeskForm& main = TeskForm::Get();
    main.Show();
    ui::ScriptedDialogs dialogs;
    dialogs.AnswerFile(QString::fromStdString(drives.Native("C:\\long.zip").string()));
    c.queue(main);
    main.Command1().click();
    // The open dialog alone: neither "There appears to be a problem..." nor "Unzip the file?".
    ASSERT_FALSE(dialogs.shown().empty());
    EXPECT_EQ(dialogs.shown().size(), 1u) << dialogs.shown().back().text.toStdString();
    EXPECT_EQ(main.ListView1().ListItems().Count(), 0);
    EXPECT_EQ(ended, c.ends_program ? 1 : 0);
    QApplication::processEvents();
  }
  ui::SetEndProgramAction(previous);
  ui::DestroyAllForms();
}

}  // namespace
