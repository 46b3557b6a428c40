/*
 * Checks ui::DirListBox by the rows it shows, its Path and its Change handler. Each test starts
 * from temporary drives C and D, with a fixed tree under C, and makes a shown list through
 * MakeList. It then moves the list with SetPath, clicks, keys, wheel events or changes on disk.
 * seen_ holds Path as read inside each Change, so a test can compare the whole sequence of raised
 * changes at once. Failing moves are checked by their common::Failure number, and after each one
 * the list must still show what it showed before.
 */
#include "ui/dir_list_box.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QThread>
#include <QWheelEvent>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/drive_map.h"
#include "common/failure.h"
#include "tests/support/temp_drives.h"
#include "tests/ui/list_test_support.h"

namespace {
namespace fs = std::filesystem;
using list_test_support::DoubleClickRow;
using list_test_support::FindRow;
using list_test_support::RowTexts;
using list_test_support::WaitFor;
using testing_support::TempDrives;
using Texts = std::vector<std::string>;

class DirListBoxTest : public ::testing::Test {
 protected:
  // C gets three visible top-level folders, one of them with nested and mixed-case children, plus
  // a dot-named folder and a plain file, neither of which may appear as a row; D gets one folder
  // for moves across drives.
  DirListBoxTest() : drives_(/*with_d=*/true) {
    // The application object has to exist before any widget is made, so it comes before anything
    // else the fixture or a test builds.
    list_test_support::EnsureApplication();
    fs::path c = drives_.Root('C');
    // create_directories makes every missing level, so "Alpha/deep/deeper" yields three nested
    // folders from one entry.
    for (const char* dir : {"beta", "Alpha/deep/deeper", "Alpha/Zed", "Alpha/ant", "gamma", ".hidden"}) {
      fs::create_directories(c / dir);
    }
    testing_support::WriteFile(c / "file.txt", "not a directory");
    fs::create_directories(drives_.Root('D') / "there");
  }

  // A shown list, as the windows have it, noting Path each time Change runs.
  std::unique_ptr<ui::DirListBox> MakeList() {
    auto list = std::make_unique<ui::DirListBox>();
    list->setGeometry(0, 0, 200, 300);
    list->show();
    // Reading Path inside the handler records the path as Change sees it, which lets tests check
    // that Path is already updated when Change runs.
    list->OnChange([this, box = list.get()] { seen_.push_back(box->Path()); });
    return list;
  }

  TempDrives drives_;
  Texts seen_;
};

// Rows are the ancestors from the root down to the shown directory, each one level deeper, then
// its subfolders one level below it; at C:\Alpha\deep that puts deeper at level 3.
TEST_F(DirListBoxTest, ShowsAncestorsThenSortedSubdirectories) {
  auto list = MakeList();
  EXPECT_EQ(list->Path(), "C:\\");
  // .hidden and file.txt are absent: dot-named folders and plain files are not listed.
  EXPECT_EQ(RowTexts(list.get()), (Texts{"C:\\", "Alpha", "beta", "gamma"}));
  EXPECT_EQ(RowTexts(list.get(), ui::DirListBox::kLevelRole), (Texts{"0", "1", "1", "1"}));

  list->SetPath("C:\\Alpha\\deep");
  EXPECT_EQ(list->Path(), "C:\\Alpha\\deep");
  EXPECT_EQ(RowTexts(list.get()), (Texts{"C:\\", "Alpha", "deep", "deeper"}));
  EXPECT_EQ(RowTexts(list.get(), ui::DirListBox::kLevelRole), (Texts{"0", "1", "2", "3"}));
  EXPECT_EQ(RowTexts(list.get(), ui::DirListBox::kPathRole),
            (Texts{"C:\\", "C:\\Alpha", "C:\\Alpha\\deep", "C:\\Alpha\\deep\\deeper"}));

  list->SetPath("C:\\Alpha");
  // Zed after deep shows the order ignores case; a plain byte order would put Zed first.
  EXPECT_EQ(RowTexts(list.get()), (Texts{"C:\\", "Alpha", "ant", "deep", "Zed"}));
}

TEST_F(DirListBoxTest, StartsAtTheCurrentDirectory) {
  // The list takes its starting directory from the drive map when it is made, so the map is moved
  // first.
  common::DriveMap::Current().ChangeDir("C:\\Alpha\\deep");
  auto list = MakeList();
  EXPECT_EQ(list->Path(), "C:\\Alpha\\deep");
  EXPECT_EQ(RowTexts(list.get()), (Texts{"C:\\", "Alpha", "deep", "deeper"}));
}

TEST_F(DirListBoxTest, SetPath_formsAndChange) {
  auto& map = common::DriveMap::Current();
  map.ChangeDir("C:\\Alpha");
  map.ChangeDir("D:\\there");
  auto list = MakeList();  // at C:\Alpha
  struct Step {
    const char* text;
    const char* path;
    bool changes;
  };
  // Steps run in order, each from the path the previous one left. "c:" and "deep" resolve against
  // C's current directory in the drive map (C:\Alpha), not the list's path, so "c:" after "C:\" is
  // a real move and raises Change.
  const Step steps[] = {
      {"C:\\Alpha", "C:\\Alpha", false},  // the same path raises nothing
      {"C:\\", "C:\\", true},             // a root keeps its "\"
      {"c:", "C:\\Alpha", true},          // a drive as the drive list reads it: its current directory
      {"C:\\Alpha\\deep\\", "C:\\Alpha\\deep", true},
      {"C:/Alpha/deep/..", "C:\\Alpha", true},
      {"deep", "C:\\Alpha\\deep", true},  // relative to C's current directory
      {"d:", "D:\\there", true},
      {"D:\\", "D:\\", true},
      {"d: [label]", "D:\\there", true},
  };
  Texts expected_seen;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.text);
    list->SetPath(step.text);
    EXPECT_EQ(list->Path(), step.path);
    // A step that keeps the path adds nothing, so seen_ must match exactly, which also catches a
    // second Change for one call.
    if (step.changes) expected_seen.push_back(step.path);
    EXPECT_EQ(seen_, expected_seen);  // raised once, and Path already new inside it
  }
  // Moving the list never moves the drive map's current directories.
  EXPECT_EQ(map.CurrentDir('C'), "C:\\Alpha");
  EXPECT_EQ(map.CurrentDir('D'), "D:\\there");
}

// The same path raises no Change, yet the rows are built again, so delta, made after the list, now
// shows.
TEST_F(DirListBoxTest, SetPath_samePathRereadsTheDirectory) {
  auto list = MakeList();
  fs::create_directory(drives_.Root('C') / "delta");
  list->SetPath("C:\\");
  EXPECT_EQ(RowTexts(list.get()), (Texts{"C:\\", "Alpha", "beta", "delta", "gamma"}));
  EXPECT_TRUE(seen_.empty());
}

TEST_F(DirListBoxTest, FoldersThatComeAndGoWhileShownArePickedUp) {
  auto list = MakeList();
  // The current index is set to gamma so the test can check it still points at gamma once rows
  // above it are added and removed.
  list->setCurrentIndex(list->model()->index(FindRow(list.get(), "gamma"), 0));  // the user's pick
  const fs::path c = drives_.Root('C');
  fs::create_directory(c / "delta");
  fs::create_directory(c / "Aardvark");
  fs::remove(c / "beta");
  fs::create_directory(c / ".dotted");  // hidden, as ever
  const Texts expected{"C:\\", "Aardvark", "Alpha", "delta", "gamma"};
  // Changes on disk reach the list through the event loop, so the test waits for the expected rows
  // instead of reading them at once.
  EXPECT_TRUE(WaitFor([&] { return RowTexts(list.get()) == expected; }))
      << testing::PrintToString(RowTexts(list.get()));
  EXPECT_EQ(list->currentIndex().data().toString().toStdString(), "gamma");
  // Index 3 is delta because rows are C:\, Aardvark, Alpha, delta, gamma; its path role must be
  // set as for rows read the normal way.
  EXPECT_EQ(RowTexts(list.get(), ui::DirListBox::kPathRole)[3], "C:\\delta");
  EXPECT_EQ(list->Path(), "C:\\");
  EXPECT_TRUE(seen_.empty());  // the directory shown did not change

  // After a move, the new directory is the one watched.
  list->SetPath("C:\\Alpha");
  // Cleared here because the SetPath just above recorded C:\Alpha.
  seen_.clear();
  fs::create_directory(c / "epsilon");
  fs::create_directory(c / "Alpha" / "bee");
  EXPECT_TRUE(WaitFor([&] { return FindRow(list.get(), "bee") >= 0; }));
  EXPECT_EQ(FindRow(list.get(), "epsilon"), -1);

  // The directory shown going away leaves the list as it was until it is moved.
  fs::remove_all(c / "Alpha");
  // There is nothing to wait for here, so events are handled, the thread sleeps, and events are
  // handled again to give any notice from the removal time to arrive.
  QApplication::processEvents();
  QThread::msleep(300);
  QApplication::processEvents();
  EXPECT_EQ(list->Path(), "C:\\Alpha");
  EXPECT_TRUE(seen_.empty());
}

// Where the scroll bar's thumb is in its groove: 0 at the top, 1 at the bottom.
double ThumbPlace(QScrollBar* bar) {
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.orientation = bar->orientation();
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.sliderPosition = bar->sliderPosition();
  option.sliderValue = bar->value();
  option.singleStep = bar->singleStep();
  option.pageStep = bar->pageStep();
  const QRect groove = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, bar);
  const QRect thumb = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
  const int travel = groove.height() - thumb.height();
  return travel <= 0 ? 0 : double(thumb.top() - groove.top()) / travel;
}

// The 400 names all have five digits, so sorting by text gives numeric order and the last row is
// d10399. The same checks run in both scroll modes, each on a new window.
TEST_F(DirListBoxTest, ALongListScrolledToItsEndShowsItsLastRowAndTheThumbAtTheBottom) {
  const fs::path many = drives_.Root('C') / "many";
  for (int i = 0; i < 400; ++i) fs::create_directories(many / ("d" + std::to_string(10000 + i)));
  common::DriveMap::Current().ChangeDir("C:\\many");
  for (auto mode : {QAbstractItemView::ScrollPerItem, QAbstractItemView::ScrollPerPixel}) {
    SCOPED_TRACE(mode);
    // Filled before it is shown, as the windows' lists are.
    QWidget window;
    // The window owns the list and deletes it at the end of each pass of the loop.
    auto* list = new ui::DirListBox(&window);
    list->setVerticalScrollMode(mode);
    list->setGeometry(8, 8, 201, 291);
    window.resize(220, 310);
    window.show();
    QApplication::processEvents();
    EXPECT_LT(ThumbPlace(list->verticalScrollBar()), 0.05);
    // At three rows a notch, 200 notches cover 600 rows, more than the 402 rows shown (C:\, many
    // and 400 folders).
    for (int i = 0; i < 200; ++i) {  // the mouse wheel, three rows a notch
      const QPoint at(50, 50);
      // An angle delta of -120 on the vertical axis is one wheel notch downward; the pixel delta
      // is left empty.
      QWheelEvent wheel(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(list->viewport(), &wheel);
    }
    QApplication::processEvents();
    QScrollBar* bar = list->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_GT(ThumbPlace(bar), 0.95);
    const QModelIndex last = list->model()->index(list->model()->rowCount() - 1, 0);
    EXPECT_EQ(last.data().toString(), "d10399");
    // Being at the maximum value is not enough: the last row's rectangle must lie wholly inside
    // the viewport.
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualRect(last))) << list->visualRect(last).top();
  }
}

// A bare unknown drive letter ("q:") fails as an unavailable device, while a full path on it
// ("Q:\") fails as a path not found. An unplugged D gives an unavailable device in both forms. A
// plain file is reported as a path not found.
TEST_F(DirListBoxTest, SetPath_failuresKeepWhatWasShown) {
  auto list = MakeList();
  list->SetPath("C:\\Alpha");
  seen_.clear();
  Texts rows = RowTexts(list.get());
  drives_.UnplugD();
  struct Case {
    const char* text;
    int failure;
  };
  const Case cases[] = {
      {"C:\\missing", common::kPathNotFound},
      {"C:\\file.txt", common::kPathNotFound},
      {"Q:\\", common::kPathNotFound},
      {"q:", common::kDeviceUnavailable},
      {"d:", common::kDeviceUnavailable},
      {"D:\\there", common::kDeviceUnavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      list->SetPath(c.text);
      ADD_FAILURE() << "no failure";
    } catch (const common::Failure& failure) {
      EXPECT_EQ(failure.number(), c.failure);
    }
    EXPECT_EQ(list->Path(), "C:\\Alpha");
    EXPECT_EQ(RowTexts(list.get()), rows);
  }
  EXPECT_TRUE(seen_.empty());
}

// A single click only moves the current index; a double click opens the row, and an ancestor row
// opens as well.
TEST_F(DirListBoxTest, DoubleClickOpens_singleClickOnlySelects) {
  auto list = MakeList();
  list_test_support::ClickRow(list.get(), FindRow(list.get(), "beta"));
  EXPECT_EQ(list->currentIndex().data().toString().toStdString(), "beta");
  EXPECT_EQ(list->Path(), "C:\\");
  EXPECT_TRUE(seen_.empty());

  DoubleClickRow(list.get(), FindRow(list.get(), "Alpha"));
  EXPECT_EQ(list->Path(), "C:\\Alpha");
  EXPECT_EQ(seen_, Texts{"C:\\Alpha"});

  DoubleClickRow(list.get(), FindRow(list.get(), "deep"));
  DoubleClickRow(list.get(), FindRow(list.get(), "C:\\"));  // an ancestor
  EXPECT_EQ(seen_, (Texts{"C:\\Alpha", "C:\\Alpha\\deep", "C:\\"}));
  // Opening by double click moves C's current directory in the drive map, unlike SetPath, which
  // the test above shows leaves the map alone.
  EXPECT_EQ(common::DriveMap::Current().CurrentDir('C'), "C:\\");
}

// Return opens whatever row is current, here set directly rather than by a click.
TEST_F(DirListBoxTest, EnterOpensTheSelectedDirectory) {
  auto list = MakeList();
  list->setCurrentIndex(list->model()->index(FindRow(list.get(), "gamma"), 0));
  list_test_support::PressKey(list.get(), Qt::Key_Return);
  EXPECT_EQ(list->Path(), "C:\\gamma");
  EXPECT_EQ(seen_, Texts{"C:\\gamma"});
}

// A handler failure during a user's double click is kept from the event loop, and the move still
// happens. The same failure during SetPath reaches the caller, and the path has already changed
// when it does.
TEST_F(DirListBoxTest, HandlerFailure_reachesCodeButNotTheEventLoop) {
  auto list = MakeList();
  list->OnChange([] { throw common::Failure(common::kPathNotFound, "handler"); });
  EXPECT_NO_THROW(DoubleClickRow(list.get(), FindRow(list.get(), "beta")));
  EXPECT_EQ(list->Path(), "C:\\beta");
  EXPECT_THROW(list->SetPath("C:\\"), common::Failure);
  EXPECT_EQ(list->Path(), "C:\\");
}

}  // namespace
