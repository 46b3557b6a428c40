#include "extract/form1.h"

#include <QApplication>
#include <QFont>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <cmath>
#include <unistd.h>

#include "common/drive_map.h"
#include "tests/extract/form1_test_support.h"
#include "tests/ui/list_test_support.h"
#include "ui/app_icon.h"
#include "ui/drive_watcher.h"
#include "ui/twips.h"

namespace {

namespace fs = std::filesystem;
using extract::Form1;
using form1_test_support::Boxes;
using form1_test_support::Form1Test;
using Boxes_t = std::vector<std::string>;

const std::string kNotReady = "Attention: Error: The drive is not ready or the path is incorrect.";
const std::string kGoneDrive = "Tarvo: Error : 76 : There is no drive E:";
const std::string kNoDirectory = "Attention: There was a problem creating the directory";

TEST_F(Form1Test, Layout) {
  Form1& form = ShownForm1();
  const double dpi = ui::LogicalDpi();
  auto px = [dpi](int twips) { return static_cast<int>(std::lround(twips * dpi / 1440)); };
  const struct {
    QWidget* control;
    int left, top, width, height;
    const char* caption;
    const char* tooltip;
  } table[] = {
      {&form.Text1(), 120, 120, 6135, 375, "C:\\", "Shows user where files will be extracted."},
      {&form.Drive1(), 120, 720, 2895, 315, nullptr, "Choose a drive to unzip to."},
      {&form.Dir1(), 3240, 720, 3015, 4365, nullptr, "Double-click a directory to unzip to."},
      // As wide as the buttons: the designed 3135 reached under the directory list.
      {&form.Check1(), 120, 2760, 3015, 495, "Remove path info when extracting",
       "If this is checked, files in the .Zip file are extracted but the path information "
       "within the file is ignored."},
      {&form.Command1(), 120, 3360, 3015, 495, "Unzip to the chosen directory",
       "Unzip the file into the directory you've chosen."},
      {&form.Command3(), 120, 3960, 3015, 495, "Create directory ",
       "Create a directory within the currently selected directory."},
      {&form.Command2(), 120, 4560, 3015, 495, "Cancel", "Oops, get me outta here!"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.control->metaObject()->className());
    EXPECT_EQ(row.control->geometry(),
              QRect(px(row.left), px(row.top), px(row.width), px(row.height)));
    if (row.caption) {
      EXPECT_EQ(row.control->property("text").toString(), row.caption);
    }
    EXPECT_EQ(row.control->toolTip(), row.tooltip);
  }
  EXPECT_EQ(form.size(), QSize(px(6390), px(5295)));
  EXPECT_EQ(form.windowTitle(), "Choose a directory to UNZIP to:");
  EXPECT_FALSE(form.windowIcon().isNull());
  EXPECT_EQ(form.windowIcon().pixmap(32).toImage(),
            main_window::TeskForm::Get().windowIcon().pixmap(32).toImage());
  EXPECT_FALSE(form.HasControlBox());
  for (Qt::WindowType hint : {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint,
                              Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint}) {
    EXPECT_FALSE(form.windowFlags() & hint) << hint;
  }
  EXPECT_FALSE(form.windowFlags() & Qt::MSWindowsFixedSizeDialogHint);
  EXPECT_NE(form.maximumSize(), form.minimumSize());  // sizable
  EXPECT_TRUE(form.Text1().isReadOnly());
  EXPECT_FALSE(form.Check1().isChecked());
  for (QPushButton* button : {&form.Command1(), &form.Command2(), &form.Command3()}) {
    EXPECT_FALSE(button->isDefault());
    EXPECT_FALSE(button->text().contains('&'));
  }

  const std::vector<QWidget*> order = {&form.Drive1(), &form.Dir1(),     &form.Text1(),
                                       &form.Command1(), &form.Command2(), &form.Command3(),
                                       &form.Check1()};
  auto next_tab_stop = [](QWidget* w) {
    do w = w->nextInFocusChain(); while (!(w->focusPolicy() & Qt::TabFocus));
    return w;
  };
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    EXPECT_EQ(next_tab_stop(order[i]), order[i + 1]) << i;
  }
  form.SetFocus();
  EXPECT_EQ(form.focusWidget(), &form.Drive1());
}

// No control box: minimising, which a window manager may offer anyway, is
// undone, or a later Show would leave the window out of sight.
TEST_F(Form1Test, MinimisingIsUndone) {
  Form1& form = ShownForm1();
  form.setWindowState(Qt::WindowMinimized);
  EXPECT_FALSE(form.windowState() & Qt::WindowMinimized);
  EXPECT_TRUE(form.isVisible());
}

// The close button a window manager draws anyway (no control box; openbox
// draws one whatever the hints say) does what "Cancel" does: the window
// hides, keeps its contents, and the main window takes the focus.
TEST_F(Form1Test, TitleBarCloseCancels) {
  main_window::TeskForm& main = main_window::TeskForm::Get();
  main.Show();
  Form1& form = ShownForm1();
  form.Check1().setChecked(true);
  window_test_support::QueueClose(&form);
  EXPECT_TRUE(window_test_support::ProcessUntil([&] { return !form.isVisible(); }));
  EXPECT_TRUE(Form1::Exists());
  EXPECT_EQ(form1_test_support::ActiveWindow(), &main);
  EXPECT_TRUE(form.Check1().isChecked());
}

// The arrow keys move the highlight; the directory opened, which is the
// destination, stays marked in bold until Enter opens the highlighted one.
TEST_F(Form1Test, OpenedDirectoryStandsOutFromTheHighlight) {
  fs::create_directories(Native("C:\\data"));
  Form1& form = ShownForm1();
  ui::DirListBox& dir = form.Dir1();
  const int opened = list_test_support::FindRow(&dir, "C:\\");
  const int data = list_test_support::FindRow(&dir, "data");
  const auto bold = [&dir](int row) { return dir.model()->index(row, 0).data(Qt::FontRole).value<QFont>().bold(); };
  dir.setFocus();
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  while (dir.currentIndex().row() != data) QApplication::sendEvent(&dir, &down);
  EXPECT_EQ(form.Text1().text(), "C:\\");
  EXPECT_TRUE(bold(opened));
  EXPECT_FALSE(bold(data));
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(&dir, &enter);
  EXPECT_EQ(form.Text1().text(), "C:\\data");
  EXPECT_TRUE(bold(list_test_support::FindRow(&dir, "data")));
}

// Load picks drive C. Only when the lists started elsewhere does that move
// the directory list and the destination.
TEST_F(Form1Test, LoadChoosesDriveC) {
  fs::create_directories(Native("C:\\data"));
  auto& drives = common::DriveMap::Current();
  drives.ChangeDir("C:\\data");
  {
    SCOPED_TRACE("current drive C");
    Form1& form = ShownForm1();
    EXPECT_EQ(form.Drive1().Drive(), "c:");
    EXPECT_EQ(form.Dir1().Path(), "C:\\data");
    EXPECT_EQ(form.Text1().text(), "C:\\");
    ui::DestroyAllForms();
  }
  {
    SCOPED_TRACE("current drive D");
    drives.SetCurrentDrive('D');
    ui::ScriptedDialogs dialogs;
    Form1& form = ShownForm1();
    EXPECT_EQ(form.Drive1().Drive(), "c:");
    EXPECT_EQ(form.Dir1().Path(), "C:\\data");
    EXPECT_EQ(form.Text1().text(), "C:\\data");
    EXPECT_TRUE(dialogs.shown().empty());
    ui::DestroyAllForms();
  }
  {
    SCOPED_TRACE("no drive C");
    common::DriveMap::Install(common::DriveMap({{'D', drives_.Root('D')}}, 'D'));
    ui::ScriptedDialogs dialogs;
    Form1& form = ShownForm1();
    EXPECT_EQ(form.Drive1().Drive(), "d:");
    EXPECT_EQ(form.Dir1().Path(), "D:\\");
    EXPECT_EQ(form.Text1().text(), "C:\\");
    EXPECT_TRUE(dialogs.shown().empty());
  }
}

// Opening a directory is a double-click; a single click only selects.
TEST_F(Form1Test, DestinationFollowsTheOpenedDirectory) {
  fs::create_directories(Native("C:\\data\\inner"));
  Form1& form = ShownForm1();
  ui::DirListBox* dir = &form.Dir1();
  const struct {
    const char* row;
    bool twice;
    const char* text;
  } steps[] = {
      {"data", false, "C:\\"},
      {"data", true, "C:\\data"},
      {"inner", false, "C:\\data"},
      {"inner", true, "C:\\data\\inner"},
      {"C:\\", true, "C:\\"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.row) + (step.twice ? " double" : " single"));
    const int row = list_test_support::FindRow(dir, step.row);
    ASSERT_GE(row, 0);
    if (step.twice) {
      list_test_support::DoubleClickRow(dir, row);
    } else {
      list_test_support::ClickRow(dir, row);
    }
    EXPECT_EQ(form.Text1().text(), step.text);
  }
}

TEST_F(Form1Test, DriveChangeMovesToThatDrivesCurrentDirectory) {
  fs::create_directories(Native("C:\\data"));
  fs::create_directories(Native("D:\\there"));
  common::DriveMap::Current().ChangeDir("D:\\there");
  ui::ScriptedDialogs dialogs;
  Form1& form = ShownForm1();
  list_test_support::DoubleClickRow(&form.Dir1(), list_test_support::FindRow(&form.Dir1(), "data"));
  ASSERT_EQ(form.Text1().text(), "C:\\data");

  PickDrive(form, "d:");
  EXPECT_EQ(form.Dir1().Path(), "D:\\there");
  EXPECT_EQ(form.Text1().text(), "D:\\there");
  // Opening a directory does not change the drive's current one: back on C
  // the list shows C's current directory, the root.
  PickDrive(form, "c:");
  EXPECT_EQ(form.Dir1().Path(), "C:\\");
  EXPECT_EQ(form.Text1().text(), "C:\\");
  EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(Form1Test, DriveNotReadyKeepsTheDirectoryAndDestination) {
  fs::create_directories(Native("C:\\data"));
  ui::ScriptedDialogs dialogs;
  Form1& form = ShownForm1();
  list_test_support::DoubleClickRow(&form.Dir1(), list_test_support::FindRow(&form.Dir1(), "data"));
  drives_.UnplugD();

  PickDrive(form, "d:");
  EXPECT_EQ(Boxes(dialogs), Boxes_t{kNotReady});
  EXPECT_EQ(form.Drive1().Drive(), "d:");
  EXPECT_EQ(form.Dir1().Path(), "C:\\data");
  EXPECT_EQ(form.Text1().text(), "C:\\data");

  PickDrive(form, "c:");
  EXPECT_EQ(Boxes(dialogs).size(), 1u);
  EXPECT_EQ(form.Drive1().Drive(), "c:");
  EXPECT_EQ(form.Dir1().Path(), "C:\\");
  EXPECT_EQ(form.Text1().text(), "C:\\");
}

// Create directory from a given destination: what is made, where the window
// moves and what is said. The current directory always moves to the
// destination first, even when the directory cannot be made.
TEST_F(Form1Test, CreateDirectory) {
  const struct {
    const char* name;
    const char* shown;           // the destination before
    std::optional<QString> answer;  // nothing: Cancel
    const char* made;            // "" when nothing is made
  } cases[] = {
      {"at the root", "C:\\", "new", "C:\\new"},
      {"in a directory", "C:\\data", "new", "C:\\data\\new"},
      {"blanks kept", "C:\\data", " spaced", "C:\\data\\ spaced"},
      {"empty answer", "C:\\data", "", ""},
      {"cancelled", "C:\\data", std::nullopt, ""},
      {"existing directory", "C:\\", "data", ""},
      {"existing file", "C:\\data", "file.txt", ""},
      {"name not allowed", "C:\\data", "a?b", ""},
      {"upper level missing", "C:\\data", "up\\down", ""},
      {"destination gone", "C:\\gone", "new", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(drives_.Root('C'))) fs::remove_all(entry.path());
    fs::create_directories(Native("C:\\data"));
    testing_support::WriteFile(Native("C:\\data\\file.txt"), "a file");
    common::DriveMap::Current().ChangeDir("C:\\");
    const auto before = form1_test_support::FilesUnder(drives_.Root('C'));
    ui::DestroyAllForms();

    Form1& form = ShownForm1();
    if (std::string(c.shown) != "C:\\gone") form.Dir1().SetPath(c.shown);
    form.Text1().setText(c.shown);
    const std::string dir_before = form.Dir1().Path();
    ui::ScriptedDialogs dialogs;
    if (c.answer) dialogs.AnswerInput(*c.answer);
    dialogs.AnswerMessage(ui::kOk);
    form.Command3().click();

    ASSERT_GE(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].kind, ui::ScriptedDialogs::Shown::Kind::kInput);
    EXPECT_EQ(dialogs.shown()[0].text, "Enter directory name to add to selected path:");
    EXPECT_EQ(dialogs.shown()[0].title, "Enter directory name");
    std::vector<std::string> boxes = Boxes(dialogs);
    boxes.erase(boxes.begin());
    if (*c.made) {
      EXPECT_TRUE(boxes.empty());
      EXPECT_TRUE(fs::is_directory(Native(c.made)));
      EXPECT_EQ(form.Text1().text(), c.made);
      EXPECT_EQ(form.Dir1().Path(), c.made);
      EXPECT_EQ(common::DriveMap::Current().CurrentDir('C'), c.shown);
    } else {
      EXPECT_EQ(boxes, Boxes_t{kNoDirectory});
      EXPECT_EQ(form.Text1().text(), c.shown);
      EXPECT_EQ(form.Dir1().Path(), dir_before);
      EXPECT_EQ(form1_test_support::FilesUnder(drives_.Root('C')), before);
      std::size_t directories = 0;
      for (auto it = fs::recursive_directory_iterator(drives_.Root('C'));
           it != fs::recursive_directory_iterator(); ++it) {
        directories += it->is_directory();
      }
      EXPECT_EQ(directories, 1u);  // C:\data alone
      if (std::string(c.shown) != "C:\\gone") {
        EXPECT_EQ(common::DriveMap::Current().CurrentDir('C'), c.shown);
      }
    }
  }
}

// Right after the first show the destination is still "C:\", whatever
// directory the list shows: the new directory goes under the root.
TEST_F(Form1Test, CreateDirectoryRightAfterLoadUsesTheRoot) {
  fs::create_directories(Native("C:\\data"));
  common::DriveMap::Current().ChangeDir("C:\\data");
  Form1& form = ShownForm1();
  ASSERT_EQ(form.Dir1().Path(), "C:\\data");
  ui::ScriptedDialogs dialogs;
  dialogs.AnswerInput("new");
  form.Command3().click();
  EXPECT_TRUE(fs::is_directory(Native("C:\\new")));
  EXPECT_FALSE(fs::exists(Native("C:\\data\\new")));
  EXPECT_EQ(form.Text1().text(), "C:\\new");
}

// The current directory that create directory set outlasts the visit: drive
// C comes back there; and a hidden window comes back as it was left.
TEST_F(Form1Test, HiddenWindowKeepsItsStateAndTheCurrentDirectory) {
  fs::create_directories(Native("C:\\data"));
  ui::ScriptedDialogs dialogs;
  main_window::TeskForm& main = main_window::TeskForm::Get();
  main.Show();
  Form1& form = ShownForm1();
  list_test_support::DoubleClickRow(&form.Dir1(), list_test_support::FindRow(&form.Dir1(), "data"));
  dialogs.AnswerInput("made");
  form.Command3().click();
  ASSERT_EQ(form.Text1().text(), "C:\\data\\made");
  form.Check1().setChecked(true);

  form.Command2().click();  // cancel
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form1_test_support::ActiveWindow(), &main);

  PickDrive(form, "d:");  // while hidden, as a later visit might
  PickDrive(form, "c:");
  EXPECT_EQ(form.Dir1().Path(), "C:\\data");
  EXPECT_EQ(form.Text1().text(), "C:\\data");
  list_test_support::DoubleClickRow(&form.Dir1(), list_test_support::FindRow(&form.Dir1(), "made"));

  Form1& again = Form1::Get();
  again.Show();
  EXPECT_EQ(&again, &form);
  EXPECT_TRUE(again.isVisible());
  EXPECT_EQ(again.Drive1().Drive(), "c:");
  EXPECT_EQ(again.Dir1().Path(), "C:\\data\\made");
  EXPECT_EQ(again.Text1().text(), "C:\\data\\made");
  EXPECT_TRUE(again.Check1().isChecked());
  EXPECT_EQ(Boxes(dialogs).size(), 1u);  // the input box alone
}

// Create directory through Qt's own input and message boxes.
TEST_F(Form1Test, CreateDirectoryThroughTheRealBoxes) {
  ui::Dialogs* previous = ui::Dialogs::Install(nullptr);
  Form1& form = ShownForm1();
  QString prompt, title;
  window_test_support::WhenModal<QInputDialog>([&](QInputDialog* box) {
    prompt = box->labelText();
    title = box->windowTitle();
    box->setTextValue("real");
    box->accept();
  });
  form.Command3().click();
  EXPECT_EQ(prompt, "Enter directory name to add to selected path:");
  EXPECT_EQ(title, "Enter directory name");
  EXPECT_TRUE(fs::is_directory(Native("C:\\real")));
  EXPECT_EQ(form.Text1().text(), "C:\\real");

  QString message;
  QMessageBox::Icon icon = QMessageBox::Warning;
  window_test_support::WhenModal<QInputDialog>([&](QInputDialog* input) {
    window_test_support::WhenModal<QMessageBox>([&](QMessageBox* box) {
      message = box->windowTitle() + ": " + box->text();
      icon = box->icon();
      box->button(QMessageBox::Ok)->click();
    });
    input->reject();
  });
  form.Command3().click();
  EXPECT_EQ(message.toStdString(), kNoDirectory);
  EXPECT_EQ(icon, QMessageBox::NoIcon);
  EXPECT_EQ(form.Text1().text(), "C:\\real");
  ui::Dialogs::Install(previous);
}

// A volume taken away under the window changes no choice: the drive list
// keeps it, as a drive that is not ready, and the directory list and Text1
// keep their directory. The next run fails with the run's two boxes and
// writes nowhere else; picking the drive again says it is not ready.
TEST_F(Form1Test, WindowOnAVolumeThatGoesKeepsItsChoice) {
  const fs::path stick = drives_.Root('C').parent_path() / "stick";
  fs::create_directories(stick / "photos");
  fs::create_directories(Native("C:\\data"));
  common::DriveMap::Current().ChangeDir("C:\\data");
  form1_test_support::MakeZip(Native("C:\\tree.zip"), {{"a.txt", "alpha"}, {"photos/b.txt", "bravo"}});
  std::vector<fs::path> volumes{stick};
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[1]);
  ui::DriveWatcher watcher(pipe_fds[0], [&volumes] { return volumes; });  // refreshed by hand here

  Form1& form = ShownForm1();
  PickDrive(form, "e: [stick]");
  list_test_support::DoubleClickRow(&form.Dir1(), list_test_support::FindRow(&form.Dir1(), "photos"));
  ASSERT_EQ(form.Text1().text(), "E:\\photos");

  ui::ScriptedDialogs dialogs;
  volumes.clear();
  watcher.Refresh();
  EXPECT_EQ(form.Drive1().Drive(), "e: [stick]");
  EXPECT_EQ(form.Dir1().Path(), "E:\\photos");
  EXPECT_EQ(form.Text1().text(), "E:\\photos");
  EXPECT_TRUE(dialogs.shown().empty());

  const std::vector<std::string> before = form1_test_support::FilesUnder(drives_.Root('C'));
  main_window::TeskForm::Get().Text1().setText("C:\\tree.zip");
  form.Command1().click();
  EXPECT_EQ(Boxes(dialogs), (Boxes_t{"Attention!: Error : An error has occurred.", kGoneDrive}));
  EXPECT_EQ(form1_test_support::FilesUnder(drives_.Root('C')), before);
  EXPECT_TRUE(form.isVisible());

  PickDrive(form, "c:");
  PickDrive(form, "e: [stick]");
  EXPECT_EQ(Boxes(dialogs).back(), kNotReady);
  EXPECT_EQ(form.Text1().text(), "C:\\data");
}

}  // namespace
