/*
 * Checks ui::FileListBox, which lists the visible regular files of one directory sorted without
 * case, and raises Click when a file is chosen. The fixture gives C files in mixed case, a dot
 * file, a subfolder holding one file, an empty folder and a named pipe, so each kind of entry that
 * must be left out is there. seen_ holds FileName as read inside each Click. Tests move the list
 * with SetPath, pick files by click, arrow key or SetFileName, and check that a failing SetPath
 * keeps both the rows and the path.
 */
#include "ui/file_list_box.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/drive_map.h"
#include "common/failure.h"
#include "tests/support/temp_drives.h"
#include "tests/ui/list_test_support.h"

namespace {
namespace fs = std::filesystem;
using list_test_support::ClickRow;
using list_test_support::FindRow;
using list_test_support::RowTexts;
using testing_support::TempDrives;
using testing_support::WriteFile;
using Texts = std::vector<std::string>;

class FileListBoxTest : public ::testing::Test {
 protected:
  FileListBoxTest() : drives_(/*with_d=*/true) {
    list_test_support::EnsureApplication();
    fs::path c = drives_.Root('C');
    // Only the three plain names are to be listed: .hidden is dot-named, while sub, emptydir and
    // pipe are not regular files.
    for (const char* file : {"b.txt", "A.zip", "c.TXT", ".hidden", "sub/inner.txt"}) WriteFile(c / file, "x");
    fs::create_directory(c / "emptydir");
    ::mkfifo((c / "pipe").c_str(), 0600);
  }

  // A shown list, as the windows have it, noting FileName each time Click runs.
  std::unique_ptr<ui::FileListBox> MakeList() {
    auto list = std::make_unique<ui::FileListBox>();
    list->setGeometry(0, 0, 200, 300);
    list->show();
    // Reading FileName inside the handler checks that the selection is already set when Click
    // runs.
    list->OnClick([this, box = list.get()] { seen_.push_back(box->FileName()); });
    return list;
  }

  TempDrives drives_;
  Texts seen_;
};

TEST_F(FileListBoxTest, ListsVisibleRegularFilesSortedWithoutCase) {
  auto list = MakeList();
  EXPECT_EQ(list->Path(), "C:\\");
  EXPECT_EQ(RowTexts(list.get()), (Texts{"A.zip", "b.txt", "c.TXT"}));
  // With no row selected, FileName is empty.
  EXPECT_EQ(list->FileName(), "");

  list->SetPath("C:\\sub");
  EXPECT_EQ(list->Path(), "C:\\sub");
  EXPECT_EQ(RowTexts(list.get()), Texts{"inner.txt"});
  list->SetPath("C:\\emptydir");
  // An empty folder gives no rows and is not a failure.
  EXPECT_EQ(RowTexts(list.get()), Texts{});
  EXPECT_TRUE(seen_.empty());
}

TEST_F(FileListBoxTest, StartsAtTheCurrentDirectory_andTakesDriveTexts) {
  common::DriveMap::Current().ChangeDir("C:\\sub");
  auto list = MakeList();
  EXPECT_EQ(list->Path(), "C:\\sub");
  list->SetPath("C:\\");
  // "c:" goes to C's current directory in the drive map (C:\sub), not to the list's own path, so
  // the list moves back there.
  list->SetPath("c:");
  EXPECT_EQ(list->Path(), "C:\\sub");
}

TEST_F(FileListBoxTest, SetPath_failureKeepsTheList) {
  auto list = MakeList();
  // D stays mapped but is no longer ready, which is what gives kDeviceUnavailable instead of
  // kPathNotFound.
  drives_.UnplugD();
  struct Case {
    const char* text;
    int failure;
  };
  for (const Case& c : {Case{"C:\\missing", common::kPathNotFound}, Case{"d:", common::kDeviceUnavailable}}) {
    SCOPED_TRACE(c.text);
    try {
      list->SetPath(c.text);
      ADD_FAILURE() << "no failure";
    } catch (const common::Failure& failure) {
      EXPECT_EQ(failure.number(), c.failure);
    }
    EXPECT_EQ(list->Path(), "C:\\");
    EXPECT_EQ(RowTexts(list.get()), (Texts{"A.zip", "b.txt", "c.TXT"}));
  }
}

TEST_F(FileListBoxTest, ClickSelectsOneFileAndRaisesClick) {
  auto list = MakeList();
  ClickRow(list.get(), FindRow(list.get(), "b.txt"));
  EXPECT_EQ(list->FileName(), "b.txt");
  ClickRow(list.get(), FindRow(list.get(), "A.zip"));
  EXPECT_EQ(list->FileName(), "A.zip");
  // The second click replaces the first selection rather than adding to it.
  EXPECT_EQ(list->selectionModel()->selectedIndexes().size(), 1);
  EXPECT_EQ(seen_, (Texts{"b.txt", "A.zip"}));  // once per click, FileName already set inside

  // Moving the selection by key raises Click just as a mouse click does.
  list_test_support::PressKey(list.get(), Qt::Key_Down);
  EXPECT_EQ(list->FileName(), "b.txt");
  EXPECT_EQ(seen_, (Texts{"b.txt", "A.zip", "b.txt"}));

  // A new directory drops the selection without a Click.
  list->SetPath("C:\\");
  EXPECT_EQ(list->FileName(), "");
  EXPECT_EQ(seen_.size(), 3u);
}

TEST_F(FileListBoxTest, SetFileName_matchesWithoutCaseAndRaisesClick) {
  auto list = MakeList();
  // Matching ignores case, and FileName then gives the name as listed on disk, c.TXT, not the text
  // passed in.
  list->SetFileName("C.txt");
  EXPECT_EQ(list->FileName(), "c.TXT");
  EXPECT_EQ(seen_, Texts{"c.TXT"});

  try {
    list->SetFileName("missing.txt");
    ADD_FAILURE() << "no failure";
  } catch (const common::Failure& failure) {
    EXPECT_EQ(failure.number(), common::kFileNotFound);
  }
  // A name that is not listed fails with kFileNotFound and leaves the earlier selection and the
  // Click count alone.
  EXPECT_EQ(list->FileName(), "c.TXT");
  EXPECT_EQ(seen_.size(), 1u);
}

}  // namespace
