#include "add/form2.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QUrl>
#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>
#include <string>
#include <vector>

#include "main_window/tesk_form.h"
#include "tests/add/add_test_support.h"
#include "tests/support/temp_drives.h"
#include "tests/ui/drop_test_support.h"
#include "tests/ui/window_test_support.h"
#include "ui/drive_watcher.h"
#include "ui/scripted_dialogs.h"
#include "ui/twips.h"

namespace {

namespace fs = std::filesystem;
using add::Form2;
using add_testing::kAdded;
using add_testing::Boxes;
using add_testing::EntryNames;
using add_testing::MainRows;
using main_window::TeskForm;
using testing_support::WriteFile;

const std::string kZipFailed = "Attention: Error: The ZIPping operation could not be completed.";

class Form2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    window_test_support::EnsureApplication();
    const fs::path c = drives_.Root('C');
    WriteFile(c / "top.txt", "top");
    WriteFile(c / "sub dir" / "inner.txt", "inner");
    WriteFile(c / "sub dir" / "second.txt", "second");
    WriteFile(c / "sub dir" / "deeper" / "not entered.txt", "deep");
    WriteFile(drives_.Root('D') / "my files" / "x.txt", "x");
    WriteFile(drives_.Root('D') / "my files" / "y.txt", "y");
    WriteFile(drives_.Root('D') / "my files" / "z.log", "z");
  }
  void TearDown() override { ui::DestroyAllForms(); }

  // The add window as the create command leaves it: target set, shown.
  Form2& Opened(const std::string& target) {
    Form2& form = Form2::Get();
    form.Text2().setText(QString::fromStdString(target));
    form.Show();
    form.SetFocus();
    return form;
  }

  testing_support::TempDrives drives_{/*with_d=*/true};
};

TEST_F(Form2Test, Layout) {
  Form2& form = Form2::Get();
  EXPECT_TRUE(form.Text1().text().isEmpty());
  EXPECT_TRUE(form.Text2().text().isEmpty());

  auto px = [](int twips) { return static_cast<int>(std::lround(twips * ui::LogicalDpi() / 1440)); };
  const struct {
    QWidget* control;
    int left, top, width, height;
    const char* caption;  // nullptr: the control has none
    const char* tooltip;
  } table[] = {
      // 120 twips from each edge, and the text boxes after their labels'
      // ends: the designed places touched the left edge, ran past the right
      // one and covered the labels' last character.
      {&form.Drive1(), 120, 120, 3975, 315, nullptr, "Choose a drive"},
      {&form.Dir1(), 120, 600, 3975, 3240, nullptr, "Choose a directory to look in or zip..."},
      {&form.File1(), 4200, 120, 3720, 3795, nullptr, "Choose a file to zip"},
      {&form.Label1(), 120, 4320, 855, 375, "Add file(s) :", ""},
      {&form.Text1(), 1080, 4200, 6840, 375, nullptr, "Shows the file that will be zipped"},
      {&form.Label2(), 120, 4800, 855, 255, "to .ZIP file:", ""},
      {&form.Text2(), 1080, 4680, 6840, 375, nullptr, "Shows the file being created or added to"},
      {&form.Command2(), 2640, 5280, 2535, 495, "Add specified file or wildcard",
       "Click here to add teh chosen directory or file(s) to the chosen zip file."},
      {&form.Command1(), 5400, 5280, 2415, 495, "Finish/Cancel",
       "Click here when you're finished adding files to the zip file."},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.control->metaObject()->className() + std::string(" ") + row.tooltip);
    EXPECT_EQ(row.control->geometry(), QRect(px(row.left), px(row.top), px(row.width), px(row.height)));
    if (row.caption) {
      EXPECT_EQ(row.control->property("text").toString(), row.caption);
    }
    EXPECT_EQ(row.control->toolTip(), row.tooltip);
  }
  EXPECT_EQ(form.windowTitle(), "Choose a file, directory, or wildcard to zip  (i.e. a:\\*.*):");
  EXPECT_EQ(form.size(), QSize(px(8040), px(5835)));
  EXPECT_FALSE(form.HasControlBox());
  for (Qt::WindowType hint : {Qt::WindowSystemMenuHint, Qt::WindowCloseButtonHint,
                              Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint}) {
    EXPECT_FALSE(form.windowFlags() & hint) << hint;
  }
  EXPECT_TRUE(form.Text2().isReadOnly());
  EXPECT_FALSE(form.Text1().isReadOnly());
  for (QPushButton* button : {&form.Command1(), &form.Command2()}) {
    EXPECT_FALSE(button->isDefault());
    EXPECT_FALSE(button->autoDefault());
  }

  // Tab order, Text1 first. The lists' inner parts take no Tab focus.
  const std::vector<QWidget*> order = {&form.Text1(), &form.Command1(), &form.Drive1(), &form.Dir1(),
                                       &form.File1(), &form.Command2(), &form.Text2()};
  auto next_tab_stop = [](QWidget* w) {
    do w = w->nextInFocusChain(); while (!(w->focusPolicy() & Qt::TabFocus));
    return w;
  };
  for (std::size_t i = 0; i + 1 < order.size(); ++i) EXPECT_EQ(next_tab_stop(order[i]), order[i + 1]) << i;
  form.Show();
  form.SetFocus();
  EXPECT_EQ(form.focusWidget(), &form.Text1());
}

// No control box: minimising, which a window manager may offer anyway, is
// undone, or the next create's Show would leave the window out of sight.
TEST_F(Form2Test, MinimisingIsUndone) {
  Form2& form = Opened("C:\\out.zip");
  form.setWindowState(Qt::WindowMinimized);
  EXPECT_FALSE(form.windowState() & Qt::WindowMinimized);
  EXPECT_TRUE(form.isVisible());
}

// The item box follows the lists: a directory opened gives its wildcard, a
// file picked gives its full path, at a root and below it, on either drive.
TEST_F(Form2Test, TextFollowsDirectoryAndFilePicks) {
  Form2& form = Opened("C:\\out.zip");
  // Starts at the current drive's current directory, with no item.
  EXPECT_EQ(form.Dir1().Path(), "C:\\");
  EXPECT_EQ(form.File1().Path(), "C:\\");
  EXPECT_TRUE(form.Text1().text().isEmpty());

  ui::ScriptedDialogs dialogs;
  const struct {
    const char* step;
    std::function<void()> act;
    const char* text1;
    const char* file_path;  // File1's Path afterwards
  } steps[] = {
      {"open a subdirectory", [&] { form.Dir1().SetPath("C:\\sub dir"); }, "C:\\sub dir\\*.*", "C:\\sub dir"},
      {"pick a file there", [&] { form.File1().SetFileName("inner.txt"); }, "C:\\sub dir\\inner.txt",
       "C:\\sub dir"},
      {"open a deeper one", [&] { form.Dir1().SetPath("C:\\sub dir\\deeper"); },
       "C:\\sub dir\\deeper\\*.*", "C:\\sub dir\\deeper"},
      {"open the root", [&] { form.Dir1().SetPath("C:\\"); }, "C:\\*.*", "C:\\"},
      {"pick a file at the root", [&] { form.File1().SetFileName("TOP.TXT"); }, "C:\\top.txt", "C:\\"},
      {"pick drive D", [&] { form.Drive1().setCurrentIndex(form.Drive1().findData(QChar('D'))); },
       "D:\\*.*", "D:\\"},
      {"open a directory there", [&] { form.Dir1().SetPath("D:\\my files"); }, "D:\\my files\\*.*",
       "D:\\my files"},
      {"type over the item", [&] { form.Text1().setText("C:\\typed\\*.log"); }, "C:\\typed\\*.log",
       "D:\\my files"},
      {"pick drive C again", [&] { form.Drive1().setCurrentIndex(form.Drive1().findData(QChar('C'))); },
       "C:\\*.*", "C:\\"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    step.act();
    EXPECT_EQ(form.Text1().text().toStdString(), step.text1);
    EXPECT_EQ(form.File1().Path(), step.file_path);
  }
  EXPECT_EQ(form.Text2().text(), "C:\\out.zip");
  EXPECT_TRUE(dialogs.shown().empty());
}

// A file dropped on the window becomes the item as a pick in the lists gives
// it, over any of its controls, the item box too (which would otherwise paste
// the URL as text); a directory gives its wildcard, several the first alone.
// The item is then added as a picked one would be.
TEST_F(Form2Test, DroppedFileBecomesTheItem) {
  Form2& form = Opened("C:\\out.zip");
  auto url = [&](const std::string& windows) {
    return QUrl::fromLocalFile(QString::fromStdString(drives_.Native(windows).string()));
  };
  const struct {
    const char* name;
    QWidget* over;
    QList<QUrl> urls;
    bool accepted;
    const char* text1;
  } cases[] = {
      {"a file over the file list", &form.File1(), {url("C:\\sub dir\\inner.txt")}, true,
       "C:\\sub dir\\inner.txt"},
      {"a file over the item box", &form.Text1(), {url("D:\\my files\\x.txt")}, true,
       "D:\\my files\\x.txt"},
      {"several: the first", &form.Dir1(), {url("C:\\top.txt"), url("D:\\my files\\y.txt")}, true,
       "C:\\top.txt"},
      {"a directory", &form.Text1(), {url("C:\\sub dir")}, true, "C:\\sub dir\\*.*"},
      {"a drive's root", &form.Drive1(), {url("D:\\")}, true, "D:\\*.*"},
      {"a web address", &form.Text1(), {QUrl("https://example.org/a.txt")}, false, "C:\\*.*"},
      {"a file on no drive", &form.File1(), {QUrl::fromLocalFile("/nonexistent-tarvo/a.txt")}, false,
       "C:\\*.*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    form.Text1().setText("C:\\*.*");
    const auto result = window_test_support::DropUrls(*c.over, c.urls);
    EXPECT_EQ(result.drag_accepted, c.accepted);
    EXPECT_EQ(result.drop_accepted, c.accepted);
    EXPECT_EQ(form.Text1().text().toStdString(), c.text1);
  }

  ui::ScriptedDialogs dialogs;
  window_test_support::DropUrls(form.File1(), {url("C:\\sub dir\\second.txt")});
  form.Command2().click();
  EXPECT_EQ(Boxes(dialogs), std::vector<std::string>{kAdded});
  EXPECT_EQ(EntryNames(drives_.Native("C:\\out.zip")), std::vector<std::string>{"sub dir/second.txt"});
}

TEST_F(Form2Test, DriveNotReadyShowsOneMessageAndChangesNothingElse) {
  Form2& form = Opened("C:\\out.zip");
  form.Dir1().SetPath("C:\\sub dir");
  form.Text1().setText("C:\\sub dir\\inner.txt");
  const int files_before = form.File1().model()->rowCount();
  drives_.UnplugD();

  ui::ScriptedDialogs dialogs;
  form.Drive1().setCurrentIndex(form.Drive1().findData(QChar('D')));  // as the user picks it

  EXPECT_EQ(Boxes(dialogs),
            std::vector<std::string>{"Attention: Error: The drive is not ready or the path is incorrect."});
  EXPECT_EQ(dialogs.shown()[0].buttons, ui::Buttons::kOkOnly);
  EXPECT_EQ(form.Drive1().Drive(), "d:");
  EXPECT_EQ(form.Dir1().Path(), "C:\\sub dir");
  EXPECT_EQ(form.File1().Path(), "C:\\sub dir");
  EXPECT_EQ(form.File1().model()->rowCount(), files_before);
  EXPECT_EQ(form.Text1().text(), "C:\\sub dir\\inner.txt");
  EXPECT_EQ(form.Text2().text(), "C:\\out.zip");
}

TEST_F(Form2Test, EmptyItemIsRefusedBeforeTheEngine) {
  TeskForm& main = TeskForm::Get();
  main.ListView1().ListItems().Add(1, "listed.txt").SetSubItem(1, "5");
  main.Text1().setText("C:\\listed.zip");
  Form2& form = Opened("C:\\never.zip");

  ui::ScriptedDialogs dialogs;
  std::vector<int> pointers;  // the pointer as each box shows
  dialogs.OnShow([&](const auto&) { pointers.push_back(form.MousePointer()); });
  form.Command2().click();

  EXPECT_EQ(Boxes(dialogs), (std::vector<std::string>{"Attention.: You need to select something!", kZipFailed}));
  EXPECT_EQ(pointers, (std::vector<int>{ui::kHourglass, ui::kNormalPointer}));
  EXPECT_EQ(form.MousePointer(), ui::kNormalPointer);
  EXPECT_FALSE(fs::exists(drives_.Native("C:\\never.zip")));
  EXPECT_EQ(MainRows(), std::vector<std::string>{"listed.txt|5||"});
  EXPECT_EQ(main.Text1().text(), "C:\\listed.zip");
  EXPECT_EQ(form.Text2().text(), "C:\\never.zip");
}

// Adds of a directory, a file and the same file again, each echoed on top of
// the main window's list with the target in its status box.
TEST_F(Form2Test, AddsGoIntoTheArchiveAndOnTopOfTheMainList) {
  TeskForm& main = TeskForm::Get();
  Form2& form = Opened("C:\\new.zip");
  const fs::path archive = drives_.Native("C:\\new.zip");
  ui::ScriptedDialogs dialogs;
  std::vector<int> pointers;
  dialogs.OnShow([&](const auto&) { pointers.push_back(form.MousePointer()); });

  form.Dir1().SetPath("C:\\sub dir");
  form.Command2().click();
  EXPECT_EQ(EntryNames(archive), (std::vector<std::string>{"sub dir/inner.txt", "sub dir/second.txt"}));
  EXPECT_EQ(MainRows(), std::vector<std::string>{"C:\\sub dir\\*.*|||"});
  EXPECT_EQ(main.Text1().text(), "C:\\new.zip");

  form.Dir1().SetPath("C:\\");
  form.File1().SetFileName("top.txt");
  form.Command2().click();
  form.Command2().click();  // the same request again: a second, identical row
  EXPECT_EQ(EntryNames(archive),
            (std::vector<std::string>{"sub dir/inner.txt", "sub dir/second.txt", "top.txt"}));
  EXPECT_EQ(add_testing::EntryBytes(archive, "top.txt"), "top");
  EXPECT_EQ(add_testing::EntryBytes(archive, "sub dir/second.txt"), "second");
  EXPECT_EQ(MainRows(), (std::vector<std::string>{"C:\\top.txt|||", "C:\\top.txt|||", "C:\\sub dir\\*.*|||"}));
  EXPECT_EQ(main.Text1().text(), "C:\\new.zip");

  EXPECT_EQ(Boxes(dialogs), std::vector<std::string>(3, kAdded));
  EXPECT_EQ(pointers, std::vector<int>(3, ui::kNormalPointer));
  // The add leaves the window as it was.
  EXPECT_EQ(form.Text1().text(), "C:\\top.txt");
  EXPECT_EQ(form.Text2().text(), "C:\\new.zip");
  EXPECT_EQ(form.Dir1().Path(), "C:\\");
}

// An item typed by hand goes to the engine as typed, in the caption's manner.
TEST_F(Form2Test, TypedWildcardOnAnotherDrive) {
  Form2& form = Opened("C:\\typed.zip");
  form.Text1().setText("D:\\my files\\*.txt");
  ui::ScriptedDialogs dialogs;
  form.Command2().click();
  EXPECT_EQ(Boxes(dialogs), std::vector<std::string>{kAdded});
  EXPECT_EQ(EntryNames(drives_.Native("C:\\typed.zip")),
            (std::vector<std::string>{"my files/x.txt", "my files/y.txt"}));
  EXPECT_EQ(MainRows(), std::vector<std::string>{"D:\\my files\\*.txt|||"});
  // The lists did not follow the typed item.
  EXPECT_EQ(form.Dir1().Path(), "C:\\");
}

// A request the engine refuses: the one error message, then the failure's
// number and description under the program's title, as the extraction gives
// them; neither the main window nor an existing archive changes.
TEST_F(Form2Test, FailedRequestLeavesEverythingAsItWas) {
  ASSERT_EQ(testing_support::Run("zip -q old.zip top.txt", drives_.Root('C')).exit_code, 0);
  const std::string old_bytes = testing_support::ReadFile(drives_.Native("C:\\old.zip"));
  const struct {
    const char* name;
    const char* target;
    const char* item;
    std::string second;
  } cases[] = {
      {"missing file, new archive", "C:\\fresh.zip", "C:\\missing.txt",
       "Error : 1008 : Nothing to add: C:\\missing.txt was not found"},
      {"missing file, existing archive", "C:\\old.zip", "C:\\missing.txt",
       "Error : 1008 : Nothing to add: C:\\missing.txt was not found"},
      {"wildcard matching nothing", "C:\\old.zip", "C:\\sub dir\\*.doc",
       "Error : 1008 : Nothing to add: no file matches C:\\sub dir\\*.doc"},
      {"blanks are not trimmed", "C:\\old.zip", "   ", "Error : 1008 : Nothing to add: no file or directory was named"},
      {"no target", "", "C:\\top.txt", "Error : 1001 : No archive was named"},
      {"target in a missing directory", "C:\\nowhere\\a.zip", "C:\\top.txt",
       "Error : 76 : Path not found: C:\\nowhere\\a.zip"},
      {"a damaged archive", "C:\\damaged.zip", "C:\\top.txt",
       "Error : 1001 : Cannot add to C:\\damaged.zip: This is not a readable ZIP archive: no end of central directory "
       "record. Nothing was added; its entries may still be extracted."},
  };
  WriteFile(drives_.Native("C:\\damaged.zip"), old_bytes.substr(0, old_bytes.size() / 2));
  TeskForm& main = TeskForm::Get();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    main.ListView1().ListItems().Clear();
    main.ListView1().ListItems().Add(1, "earlier");
    main.Text1().setText("C:\\earlier.zip");
    Form2& form = Opened(c.target);
    form.Text1().setText(c.item);

    ui::ScriptedDialogs dialogs;
    form.Command2().click();

    EXPECT_EQ(Boxes(dialogs), (std::vector<std::string>{kZipFailed, "Tarvo: " + c.second}));
    EXPECT_EQ(form.MousePointer(), ui::kNormalPointer);
    EXPECT_EQ(MainRows(), std::vector<std::string>{"earlier|||"});
    EXPECT_EQ(main.Text1().text(), "C:\\earlier.zip");
    EXPECT_FALSE(fs::exists(drives_.Native("C:\\fresh.zip")));
    EXPECT_EQ(testing_support::ReadFile(drives_.Native("C:\\old.zip")), old_bytes);
  }
}

// A volume taken away under the window changes no choice: the drive list
// keeps it, not ready, the item stays as typed, and the add on it fails with
// its boxes and adds nothing from anywhere else.
TEST_F(Form2Test, ItemOnAVolumeThatGoesStaysAsTyped) {
  const fs::path stick = drives_.Root('C').parent_path() / "stick";
  WriteFile(stick / "photos" / "a.jpg", "jpeg");
  std::vector<fs::path> volumes{stick};
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[1]);
  ui::DriveWatcher watcher(pipe_fds[0], [&volumes] { return volumes; });  // refreshed by hand here
  Form2& form = Opened("C:\\photos.zip");
  form.Drive1().setCurrentIndex(form.Drive1().findText("e: [stick]"));
  ASSERT_EQ(form.Text1().text(), "E:\\*.*");
  form.Text1().setText("E:\\photos\\*.jpg");

  ui::ScriptedDialogs dialogs;
  volumes.clear();
  watcher.Refresh();
  EXPECT_EQ(form.Drive1().Drive(), "e: [stick]");
  EXPECT_EQ(form.Text1().text(), "E:\\photos\\*.jpg");
  EXPECT_TRUE(dialogs.shown().empty());
  form.Command2().click();
  EXPECT_EQ(Boxes(dialogs), (std::vector<std::string>{kZipFailed, "Tarvo: Error : 76 : There is no drive E:"}));
  EXPECT_FALSE(fs::exists(drives_.Native("C:\\photos.zip")));
  EXPECT_TRUE(MainRows().empty());
}

TEST_F(Form2Test, FinishHidesAndKeepsTheContents) {
  TeskForm& main = TeskForm::Get();
  main.ListView1().ListItems().Add(1, "kept");
  main.Text1().setText("C:\\kept.zip");
  Form2& form = Opened("C:\\out.zip");
  form.Dir1().SetPath("C:\\sub dir");
  form.File1().SetFileName("second.txt");

  form.Command1().click();
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(main.isVisible());
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activeWindow(), &main);
  EXPECT_EQ(MainRows(), std::vector<std::string>{"kept|||"});
  EXPECT_EQ(main.Text1().text(), "C:\\kept.zip");
  EXPECT_FALSE(fs::exists(drives_.Native("C:\\out.zip")));

  // The next visit finds everything where it was.
  ASSERT_TRUE(Form2::Exists());
  Form2& again = Opened("C:\\other.zip");
  EXPECT_EQ(&again, &form);
  EXPECT_EQ(again.Text1().text(), "C:\\sub dir\\second.txt");
  EXPECT_EQ(again.Dir1().Path(), "C:\\sub dir");
  EXPECT_EQ(again.File1().FileName(), "second.txt");
}

// Enter in the item box adds it, as the add button does. The close button a
// window manager draws anyway (openbox does, whatever the hints say) finishes,
// as "Finish/Cancel" does, rather than doing nothing.
TEST_F(Form2Test, EnterInTheItemBoxAddsAndTheTitleBarCloseFinishes) {
  TeskForm& main = TeskForm::Get();
  main.Show();
  Form2& form = Opened("C:\\keys.zip");
  QApplication::processEvents();
  EXPECT_EQ(form.focusWidget(), &form.Text1());
  form.Text1().setText("C:\\top.txt");
  ui::ScriptedDialogs dialogs;
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(&form.Text1(), &enter);
  EXPECT_EQ(Boxes(dialogs), std::vector<std::string>{kAdded});
  EXPECT_EQ(EntryNames(drives_.Native("C:\\keys.zip")), std::vector<std::string>{"top.txt"});
  EXPECT_EQ(MainRows(), std::vector<std::string>{"C:\\top.txt|||"});

  window_test_support::QueueClose(&form);
  EXPECT_TRUE(window_test_support::ProcessUntil([&] { return !form.isVisible(); }));
  EXPECT_TRUE(Form2::Exists());  // hidden, not destroyed
  EXPECT_TRUE(main.isVisible());
  EXPECT_EQ(Boxes(dialogs), std::vector<std::string>{kAdded});  // no second add
}

// The add through Qt's real message boxes, none of them with an icon.
TEST_F(Form2Test, AddThroughTheRealMessageBoxes) {
  Form2& form = Opened("C:\\real.zip");
  std::vector<std::string> seen;
  auto record = [&seen](QMessageBox* box) {
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(box->buttons().size(), 1);
    // A dialog's decorations: no minimise or maximise button, and a fixed
    // size, which window managers do not offer to maximise.
    EXPECT_FALSE(box->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(box->minimumSize(), box->maximumSize());
    seen.push_back((box->windowTitle() + ": " + box->text()).toStdString());
    box->button(QMessageBox::Ok)->click();
  };

  window_test_support::WhenModal<QMessageBox>([&](QMessageBox* first) {
    // The second box comes only after the first is answered.
    window_test_support::WhenModal<QMessageBox>(record);
    record(first);
  });
  form.Command2().click();  // nothing chosen yet

  form.Dir1().SetPath("C:\\sub dir");
  window_test_support::WhenModal<QMessageBox>(record);
  form.Command2().click();

  // A failed request: the program's box, then the failure's own.
  form.Text1().setText("C:\\sub dir\\*.doc");
  window_test_support::WhenModal<QMessageBox>([&](QMessageBox* first) {
    window_test_support::WhenModal<QMessageBox>(record);
    record(first);
  });
  form.Command2().click();

  EXPECT_EQ(seen, (std::vector<std::string>{"Attention.: You need to select something!", kZipFailed, kAdded,
                                            kZipFailed,
                                            "Tarvo: Error : 1008 : Nothing to add: no file matches C:\\sub dir\\*.doc"}));
  EXPECT_EQ(EntryNames(drives_.Native("C:\\real.zip")),
            (std::vector<std::string>{"sub dir/inner.txt", "sub dir/second.txt"}));
  EXPECT_EQ(MainRows(), std::vector<std::string>{"C:\\sub dir\\*.*|||"});
}

}  // namespace
