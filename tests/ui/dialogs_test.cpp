#include "ui/dialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>
#include <QHelpEvent>
#include <QToolTip>
#include <QApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/drive_map.h"
#include "common/failure.h"
#include "tests/support/temp_drives.h"
#include "tests/ui/window_test_support.h"
#include "ui/common_dialog.h"
#include "ui/scripted_dialogs.h"

namespace {

using ui::ScriptedDialogs;
using window_test_support::WhenModal;

// Types `text` into `edit` a key at a time, as the user would.
void TypeKeys(QLineEdit* edit, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(edit, &press);
  }
}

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

// A short text leaves room for the box's title; a long one, a failure's
// description, wraps within the screen rather than running off it.
TEST_F(DialogsTest, RealMessageBoxFitsItsTitleAndWrapsALongText) {
  const QString long_text = "Error : 1004 : " + QString("7 of 9 entries could not be read and were not extracted. ").repeated(8);
  const struct { QString text; } cases[] = {{"Done"}, {long_text}};
  for (const auto& c : cases) {
    int box_width = 0, label_width = 0, label_least = 0, title_width = 0, screen_width = 0;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
      QApplication::processEvents();
      box_width = box->width();
      const QLabel* label = box->findChild<QLabel*>("qt_msgbox_label");
      label_width = label->width();
      label_least = label->minimumWidth();
      title_width = box->fontMetrics().horizontalAdvance(box->windowTitle());
      screen_width = box->screen()->availableGeometry().width();
      box->button(QMessageBox::Ok)->click();
    });
    ui::MsgBox(c.text, ui::Buttons::kOkOnly, "Attention!");
    EXPECT_GE(label_width, title_width) << c.text.toStdString();
    EXPECT_LE(box_width, screen_width) << c.text.toStdString();
    // The text is not held wider than the box can show.
    EXPECT_LE(label_least, box_width) << c.text.toStdString();
  }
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

// What a masked box gave: the password as text, or "<cancelled>".
std::string Answer(const std::optional<engine::Secret>& secret) {
  return secret ? std::string(secret->view()) : std::string("<cancelled>");
}

// The masked box tells Cancel from an empty answer, and hides what is typed.
TEST_F(DialogsTest, RealMaskedInputBoxMasksAndTellsCancelFromEmpty) {
  QLineEdit::EchoMode echo = QLineEdit::Normal;
  WhenModal<QInputDialog>([&](QInputDialog* box) {
    echo = box->findChild<QLineEdit*>()->echoMode();
    box->findChild<QLineEdit*>()->setText("s3cret ");
    box->accept();
  });
  EXPECT_EQ(Answer(ui::MaskedInputBox("Enter its password:", "Password")), "s3cret ");
  EXPECT_EQ(echo, QLineEdit::Password);
  WhenModal<QInputDialog>([](QInputDialog* box) { box->accept(); });
  EXPECT_EQ(Answer(ui::MaskedInputBox("Enter its password:", "Password")), "");
  WhenModal<QInputDialog>([](QInputDialog* box) {
    box->findChild<QLineEdit*>()->setText("dropped");
    box->reject();
  });
  EXPECT_EQ(Answer(ui::MaskedInputBox("Enter its password:", "Password")), "<cancelled>");

  ScriptedDialogs dialogs;
  dialogs.AnswerMaskedInput(QString("typed"));
  dialogs.AnswerMaskedInput(std::nullopt);
  EXPECT_EQ(Answer(ui::MaskedInputBox("p", "t")), "typed");
  EXPECT_EQ(Answer(ui::MaskedInputBox("p", "t")), "<cancelled>");
  EXPECT_EQ(Answer(ui::MaskedInputBox("p", "t")), "<cancelled>");  // unscripted: cancelled
  EXPECT_EQ(dialogs.unscripted(), 1);
  ASSERT_EQ(dialogs.shown().size(), 3u);
  EXPECT_EQ(dialogs.shown()[0].kind, ScriptedDialogs::Shown::Kind::kMaskedInput);
}

// Typed as keys into the real box: the password arrives whole as UTF-8, and
// by the time the box has closed neither its line edit nor its value holds it.
TEST_F(DialogsTest, RealMaskedInputBoxKeepsNoCopyOnceClosed) {
  for (const bool accept : {true, false}) {
    QString edit_at_close = "unset", value_at_close = "unset";
    WhenModal<QInputDialog>([&](QInputDialog* box) {
      QLineEdit* edit = box->findChild<QLineEdit*>();
      TypeKeys(edit, QString::fromUtf8("pä\u00df w"));
      QObject::connect(box, &QDialog::finished, [&, box, edit] {
        edit_at_close = edit->text();
        value_at_close = box->textValue();
      });
      if (accept) {
        box->accept();
      } else {
        box->reject();
      }
    });
    const std::optional<engine::Secret> answer = ui::MaskedInputBox("Enter its password:", "Password");
    EXPECT_EQ(Answer(answer), accept ? std::string("p\xc3\xa4\xc3\x9f w") : std::string("<cancelled>"));
    EXPECT_EQ(edit_at_close, "");
    EXPECT_EQ(value_at_close, "");
  }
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

  testing_support::TempDrives drives_{/*with_d=*/true};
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

// The real dialog's columns show a size, a type and a date whole, and a name
// too long for its column is cut in its middle and given whole as a tooltip.
TEST_F(CommonDialogTest, RealOpenDialogShowsEveryColumnWhole) {
  const std::string long_name = std::string(120, 'n') + ".zip";
  testing_support::WriteFile(drives_.Root('C') / "sized.zip", std::string(111'222, 'x'));
  testing_support::WriteFile(drives_.Root('C') / long_name, "x");
  std::vector<std::string> cut;
  int long_row_width = 0, name_column = 0;
  QString tip;
  WhenModal<QFileDialog>([&](QFileDialog* box) {
    QTreeView* view = nullptr;
    for (QTreeView* v : box->findChildren<QTreeView*>()) {
      if (qobject_cast<QFileSystemModel*>(v->model())) view = v;
    }
    ASSERT_NE(view, nullptr);
    window_test_support::ProcessUntil([&] { return view->model()->rowCount(view->rootIndex()) >= 2; });
    QCoreApplication::processEvents();
    const QFontMetrics metrics(view->font());
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
      for (int column = 1; column < view->header()->count(); ++column) {
        const QString text = view->model()->index(row, column, view->rootIndex()).data().toString();
        if (metrics.horizontalAdvance(text) > view->columnWidth(column)) cut.push_back(text.toStdString());
      }
      const QModelIndex name = view->model()->index(row, 0, view->rootIndex());
      if (name.data().toString().size() > 100) {
        long_row_width = metrics.horizontalAdvance(name.data().toString());
        name_column = view->columnWidth(0);
        const QPoint at = view->visualRect(name).center();
        QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &help);
        tip = QToolTip::text();
      }
    }
    EXPECT_EQ(view->textElideMode(), Qt::ElideMiddle);
    box->reject();
  });
  ui::CommonDialog dialog = OpenDialog();
  EXPECT_THROW(dialog.ShowOpen(), common::Failure);
  EXPECT_TRUE(cut.empty()) << cut.front();
  EXPECT_GT(long_row_width, name_column);  // the long name is the one cut, not the others
  EXPECT_EQ(tip.toStdString(), long_name);
}

// Types `name` into the real dialog's file-name box, key by key, and presses
// its Open or Save button.
void TypeAndAccept(QFileDialog* box, const QString& name) {
  QLineEdit* edit = box->findChild<QLineEdit*>("fileNameEdit");
  edit->setFocus();
  edit->clear();
  for (QChar c : name) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(edit, &press);
  }
  QPushButton* button = box->findChild<QDialogButtonBox*>()->button(
      box->acceptMode() == QFileDialog::AcceptOpen ? QDialogButtonBox::Open : QDialogButtonBox::Save);
  EXPECT_TRUE(button->isEnabled()) << name.toStdString();
  button->click();
}

class TypedNameTest : public CommonDialogTest {
 protected:
  TypedNameTest() {
    testing_support::WriteFile(C("data/old/a.zip"), "x");
    testing_support::WriteFile(C("data/sub/keep.txt"), "x");
    testing_support::WriteFile(drives_.Root('D') / "there" / "d.zip", "x");
    common::DriveMap::Current().ChangeDir("C:\\data");
  }
  std::filesystem::path C(const std::string& rest) const { return drives_.Root('C') / rest; }

  // What the real dialog gives back for each typed name, and the folder it opened in.
  QString Choose(bool save, const QString& typed, QString* opened_in = nullptr) {
    WhenModal<QFileDialog>([=](QFileDialog* box) {
      if (opened_in) *opened_in = box->directory().absolutePath();
      TypeAndAccept(box, typed);
      if (box->isVisible()) {
        ADD_FAILURE() << "the dialog took no file";
        box->reject();
      }
    });
    ui::CommonDialog dialog = OpenDialog();
    dialog.CancelError = false;
    save ? dialog.ShowSave() : dialog.ShowOpen();
    return dialog.FileName;
  }
};

TEST_F(TypedNameTest, RealDialogsTakeWindowsFormNames) {
  const struct {
    bool save;
    const char* typed;
    const char* chosen;
  } cases[] = {
      {false, "C:\\data\\old\\a.zip", "C:\\data\\old\\a.zip"},
      {false, "c:/data/old/a.zip", "C:\\data\\old\\a.zip"},    // a drive letter, "/" separators
      {false, "old\\a.zip", "C:\\data\\old\\a.zip"},          // from the dialog's folder
      {false, "\\data\\old\\..\\old\\a.zip", "C:\\data\\old\\a.zip"},  // from its drive's root
      {false, "D:\\there\\d.zip", "D:\\there\\d.zip"},
      {true, "C:\\data\\new.zip", "C:\\data\\new.zip"},       // a new file
      {true, "C:\\data\\old\\a.zip", "C:\\data\\old\\a.zip"},  // an existing one: no question from Qt
      {true, "sub\\n.zip", "C:\\data\\sub\\n.zip"},
      {true, "d:new.zip", "D:\\new.zip"},                           // D:'s current directory, its root
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    QString opened_in;
    EXPECT_EQ(Choose(c.save, c.typed, &opened_in).toStdString(), c.chosen);
    // Every dialog opens in the current directory of the current drive.
    EXPECT_EQ(std::filesystem::path(opened_in.toStdString()), C("data"));
  }
  // A plain name is Qt's own, as before.
  EXPECT_EQ(Choose(true, "plain.zip"), "C:\\data\\plain.zip");
}

TEST_F(TypedNameTest, AFolderOpensAndABadNameIsToldInTheDialog) {
  // A folder in Windows form moves the dialog there; a relative name is then taken from it.
  QString folder;
  WhenModal<QFileDialog>([&](QFileDialog* box) {
    TypeAndAccept(box, "C:\\data\\old");
    folder = box->directory().absolutePath();
    TypeAndAccept(box, "..\\old\\a.zip");
    if (box->isVisible()) box->reject();
  });
  ui::CommonDialog dialog = OpenDialog();
  dialog.ShowOpen();
  EXPECT_EQ(dialog.FileName, "C:\\data\\old\\a.zip");
  EXPECT_EQ(std::filesystem::path(folder.toStdString()), C("data/old"));

  // A missing file or an unknown drive: Qt's warning names what was typed, and the dialog stays.
  const struct {
    const char* typed;
    const char* said;
  } bad[] = {
      {"C:\\data\\old\\missing.zip", "File not found"},
      {"Q:\\x.zip", "There is no drive Q:"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.typed);
    QString warning;
    bool still_open = false;
    WhenModal<QFileDialog>([&](QFileDialog* box) {
      WhenModal<QMessageBox>([&](QMessageBox* message) {
        warning = message->text();
        message->button(QMessageBox::Ok)->click();
      });
      TypeAndAccept(box, b.typed);
      still_open = box->isVisible();
      box->reject();
    });
    ui::CommonDialog fresh = OpenDialog();  // nothing offered, as the windows ask
    EXPECT_THROW(fresh.ShowOpen(), common::Failure);
    EXPECT_TRUE(still_open);
    EXPECT_TRUE(warning.startsWith(b.typed)) << warning.toStdString();
    EXPECT_TRUE(warning.contains(b.said)) << warning.toStdString();
  }
  EXPECT_FALSE(std::filesystem::exists(C("data/data")));  // nothing made of the typed name
}

}  // namespace
