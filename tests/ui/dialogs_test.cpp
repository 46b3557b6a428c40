#include "ui/dialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include "common/drive_map.h"
#include "common/failure.h"
#include "tests/support/temp_drives.h"
#include "tests/ui/window_test_support.h"
#include "ui/common_dialog.h"
#include "ui/scripted_dialogs.h"

namespace {

using ui::ScriptedDialogs;
using window_test_support::WhenModal;

class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override { window_test_support::EnsureApplication(); }
};

TEST_F(DialogsTest, ScriptedBoxesAnswerRecordAndRestore) {
  ui::Dialogs* const before = &ui::Dialogs::Current();
  {
    ScriptedDialogs dialogs;
    EXPECT_EQ(&ui::Dialogs::Current(), &dialogs);
    dialogs.AnswerMessage(ui::kYes);
    dialogs.AnswerInput("new dir");
    EXPECT_EQ(ui::MsgBox("Unzip the file?", ui::Buttons::kYesNo, "Proceed?"), ui::kYes);
    EXPECT_EQ(ui::MsgBox("Done"), ui::kOk);  // unscripted OK box
    EXPECT_EQ(ui::MsgBox("Again?", ui::Buttons::kYesNo), ui::kNo);  // unscripted question
    EXPECT_EQ(ui::InputBox("Name:", "Enter"), "new dir");
    EXPECT_EQ(ui::InputBox("Name:", "Enter"), "");
    ASSERT_EQ(dialogs.shown().size(), 5u);
    EXPECT_EQ(dialogs.shown()[0].title, "Proceed?");
    EXPECT_EQ(dialogs.shown()[0].buttons, ui::Buttons::kYesNo);
    EXPECT_EQ(dialogs.shown()[1].title, "Tarvo");  // no title: the application's
    EXPECT_EQ(dialogs.shown()[3].kind, ScriptedDialogs::Shown::Kind::kInput);
    EXPECT_EQ(dialogs.unscripted(), 3);
  }
  EXPECT_EQ(&ui::Dialogs::Current(), before);
}

TEST_F(DialogsTest, RealMessageBoxHasNoIconAndGivesTheButton) {
  const struct { ui::Buttons buttons; QMessageBox::StandardButton press; int result; } cases[] = {
      {ui::Buttons::kOkOnly, QMessageBox::Ok, ui::kOk},
      {ui::Buttons::kYesNo, QMessageBox::Yes, ui::kYes},
      {ui::Buttons::kYesNo, QMessageBox::No, ui::kNo},
  };
  for (const auto& c : cases) {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::Warning;
    QMessageBox::StandardButtons buttons;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      buttons = box->standardButtons();
      box->button(c.press)->click();
    });
    EXPECT_EQ(ui::MsgBox("Some text", c.buttons, "Attention"), c.result);
    EXPECT_EQ(title, "Attention");
    EXPECT_EQ(text, "Some text");
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_EQ(buttons, c.buttons == ui::Buttons::kYesNo ? QMessageBox::Yes | QMessageBox::No
                                                         : QMessageBox::Ok);
  }
  QString title;
  WhenModal<QMessageBox>([&](QMessageBox* box) {
    title = box->windowTitle();
    box->button(QMessageBox::Ok)->click();
  });
  ui::MsgBox("No title");
  EXPECT_EQ(title, "Tarvo");
}

TEST_F(DialogsTest, RealInputBoxGivesTheTextOrEmptyOnCancel) {
  QString prompt;
  WhenModal<QInputDialog>([&](QInputDialog* box) {
    prompt = box->labelText();
    box->findChild<QLineEdit*>()->setText("  typed as is ");
    box->accept();
  });
  EXPECT_EQ(ui::InputBox("Enter directory name:", "Enter directory name"), "  typed as is ");
  EXPECT_EQ(prompt, "Enter directory name:");
  WhenModal<QInputDialog>([&](QInputDialog* box) {
    box->findChild<QLineEdit*>()->setText("dropped");
    box->reject();
  });
  EXPECT_EQ(ui::InputBox("Enter directory name:", "Enter directory name"), "");
}

// The masked box tells Cancel from an empty answer, and hides what is typed.
TEST_F(DialogsTest, RealMaskedInputBoxMasksAndTellsCancelFromEmpty) {
  QLineEdit::EchoMode echo = QLineEdit::Normal;
  WhenModal<QInputDialog>([&](QInputDialog* box) {
    echo = box->findChild<QLineEdit*>()->echoMode();
    box->findChild<QLineEdit*>()->setText("s3cret ");
    box->accept();
  });
  EXPECT_EQ(ui::MaskedInputBox("Enter its password:", "Password"), QString("s3cret "));
  EXPECT_EQ(echo, QLineEdit::Password);
  WhenModal<QInputDialog>([](QInputDialog* box) { box->accept(); });
  EXPECT_EQ(ui::MaskedInputBox("Enter its password:", "Password"), QString(""));
  WhenModal<QInputDialog>([](QInputDialog* box) {
    box->findChild<QLineEdit*>()->setText("dropped");
    box->reject();
  });
  EXPECT_EQ(ui::MaskedInputBox("Enter its password:", "Password"), std::nullopt);

  ScriptedDialogs dialogs;
  dialogs.AnswerMaskedInput(QString("typed"));
  dialogs.AnswerMaskedInput(std::nullopt);
  EXPECT_EQ(ui::MaskedInputBox("p", "t"), QString("typed"));
  EXPECT_EQ(ui::MaskedInputBox("p", "t"), std::nullopt);
  EXPECT_EQ(ui::MaskedInputBox("p", "t"), std::nullopt);  // unscripted: cancelled
  EXPECT_EQ(dialogs.unscripted(), 1);
  ASSERT_EQ(dialogs.shown().size(), 3u);
  EXPECT_EQ(dialogs.shown()[0].kind, ScriptedDialogs::Shown::Kind::kMaskedInput);
}

class CommonDialogTest : public DialogsTest {
 protected:
  ui::CommonDialog OpenDialog() {
    ui::CommonDialog dialog;
    dialog.CancelError = true;
    dialog.DialogTitle = "Choose a .ZIP file to open:";
    dialog.Filter = "Self-Extracting Zipped Files (*.exe)|*.exe|ZIP Files (*.zip)|*.zip";
    dialog.FilterIndex = 2;
    return dialog;
  }

  testing_support::TempDrives drives_;
};

TEST_F(CommonDialogTest, CancelWithCancelErrorIsFailure32755) {
  ScriptedDialogs dialogs;
  dialogs.AnswerFile(std::nullopt);
  ui::CommonDialog dialog = OpenDialog();
  try {
    dialog.ShowOpen();
    FAIL() << "cancel went unnoticed";
  } catch (const common::Failure& failure) {
    EXPECT_EQ(failure.number(), 32755);
    EXPECT_EQ(failure.description(), "Cancel was selected.");
  }

  dialogs.AnswerFile(std::nullopt);
  dialog.CancelError = false;
  dialog.FileName = "C:\\offered.zip";
  EXPECT_NO_THROW(dialog.ShowSave());
  EXPECT_EQ(dialog.FileName, "C:\\offered.zip");
}

TEST_F(CommonDialogTest, AsksInTheCurrentDirectoryAndGivesWindowsPaths) {
  std::filesystem::create_directories(drives_.Root('C') / "data" / "sub");
  common::DriveMap::Current().ChangeDir("C:\\data");
  ScriptedDialogs dialogs;
  dialogs.AnswerFile(QString::fromStdString((drives_.Root('C') / "data" / "sub" / "a.zip").string()));
  ui::CommonDialog dialog = OpenDialog();
  dialog.ShowOpen();
  EXPECT_EQ(dialog.FileName, "C:\\data\\sub\\a.zip");

  ASSERT_EQ(dialogs.shown().size(), 1u);
  const ui::FileRequest& request = dialogs.shown()[0].file;
  EXPECT_EQ(request.mode, ui::FileRequest::Mode::kOpen);
  EXPECT_EQ(request.title, "Choose a .ZIP file to open:");
  ASSERT_EQ(request.filters.size(), 2u);
  EXPECT_EQ(request.filters[0].first, "Self-Extracting Zipped Files (*.exe)");
  EXPECT_EQ(request.filters[0].second, "*.exe");
  EXPECT_EQ(request.filters[1].second, "*.zip");
  EXPECT_EQ(request.filter, 1);  // FilterIndex 2, counting from 1
  EXPECT_EQ(std::filesystem::path(request.directory.toStdString()),
            drives_.Root('C') / "data");

  // A file that lies on no drive cannot be named in Windows form.
  dialogs.AnswerFile("/proc/version");
  try {
    dialog.ShowOpen();
    FAIL() << "a path outside every drive was accepted";
  } catch (const common::Failure& failure) {
    EXPECT_EQ(failure.number(), common::kPathNotFound);
  }
}

TEST_F(CommonDialogTest, RealOpenDialogTakesATypedPath) {
  testing_support::WriteFile(drives_.Root('C') / "typed.zip", "x");
  QString title, filter;
  WhenModal<QFileDialog>([&](QFileDialog* box) {
    title = box->windowTitle();
    filter = box->selectedNameFilter();
    box->findChild<QLineEdit*>("fileNameEdit")->setText("typed.zip");
    box->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
  });
  ui::CommonDialog dialog = OpenDialog();
  dialog.ShowOpen();
  EXPECT_EQ(dialog.FileName, "C:\\typed.zip");
  EXPECT_EQ(title, "Choose a .ZIP file to open:");
  EXPECT_TRUE(filter.startsWith("ZIP Files (*.zip)")) << filter.toStdString();

  WhenModal<QFileDialog>([](QFileDialog* box) { box->reject(); });
  EXPECT_THROW(dialog.ShowOpen(), common::Failure);
}

}  // namespace
