// The add as long work, driven by real queued input through the real
// handler: input made during an add waits until the handler has returned,
// and "Finish/Cancel" stops the add, leaving the archive as it was.

#include <QApplication>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "add/form2.h"
#include "main_window/tesk_form.h"
#include "tests/add/add_test_support.h"
#include "tests/support/temp_drives.h"
#include "tests/support/tools.h"
#include "tests/ui/window_test_support.h"
#include "ui/form_instance.h"
#include "ui/scripted_dialogs.h"

namespace {

namespace fs = std::filesystem;
using add::Form2;
using add_testing::kAdded;
using main_window::TeskForm;

class AddLongWorkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_test_support::EnsureApplication();
    // 16 MB of text to deflate: long enough for the windows to be served.
    const auto made = testing_support::RunPython(
        "import sys, random\n"
        "r = random.Random(3)\n"
        "words = [''.join(r.choice('abcdefghij') for _ in range(r.randint(2, 9))) for _ in range(5000)]\n"
        "line = ' '.join(r.choice(words) for _ in range(200000))\n"
        "with open(sys.argv[1], 'w') as f:\n"
        "    for _ in range(16): f.write(line[:1000000])\n",
        testing_support::ShellQuote((drives_.Root('C') / "big.txt").string()));
    ASSERT_EQ(made.exit_code, 0) << made.output;
    testing_support::WriteFile(drives_.Root('C') / "first.txt", "first");
    TeskForm::Get().Show();
    form_ = &Form2::Get();
    form_->Text2().setText("C:\\a.zip");
    form_->Show();
    // An archive to add to, which a stopped add must leave as it was.
    form_->Text1().setText("C:\\first.txt");
    ui::ScriptedDialogs dialogs;
    form_->Command2().click();
    ASSERT_EQ(add_testing::Boxes(dialogs), std::vector<std::string>{kAdded});
    form_->Text1().setText("C:\\big.txt");
  }
  void TearDown() override { ui::DestroyAllForms(); }

  testing_support::TempDrives drives_{/*with_d=*/false};
  Form2* form_ = nullptr;
};

TEST_F(AddLongWorkTest, ClearClickedDuringAnAddRunsAfterIt) {
  TeskForm& main = TeskForm::Get();
  main.Text1().setText("C:\\shown.zip");
  ui::ScriptedDialogs dialogs;
  QString status_at_message;
  dialogs.OnShow([&](const ui::ScriptedDialogs::Shown&) { status_at_message = main.Text1().text(); });
  window_test_support::QueueClick(&main.Command3());
  form_->Command2().click();
  EXPECT_EQ(add_testing::Boxes(dialogs), std::vector<std::string>{kAdded});
  EXPECT_EQ(status_at_message, "C:\\shown.zip");
  EXPECT_EQ(main.Text1().text(), "C:\\a.zip");  // the add's echo
  EXPECT_TRUE(window_test_support::ProcessUntil([&] { return main.Text1().text().isEmpty(); }));
}

TEST_F(AddLongWorkTest, FinishCancelStopsAnAddAndLeavesTheArchive) {
  const std::string before = testing_support::ReadFile(drives_.Root('C') / "a.zip");
  ui::ScriptedDialogs dialogs;
  window_test_support::QueueClick(&form_->Command1());
  form_->Command2().click();
  EXPECT_EQ(add_testing::Boxes(dialogs),
            std::vector<std::string>{"Attention: The add was stopped. The archive was not changed."});
  EXPECT_TRUE(testing_support::ReadFile(drives_.Root('C') / "a.zip") == before);
  // The press stopped the add; it does not also hide the window afterwards.
  QApplication::processEvents();
  EXPECT_TRUE(form_->isVisible());
}

}  // namespace
