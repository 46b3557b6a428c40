#include "ui/drive_list_box.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/drive_map.h"
#include "common/failure.h"
#include "tests/support/temp_drives.h"
#include "tests/support/tmpfs_mount.h"
#include "ui/drive_watcher.h"
#include "tests/ui/list_test_support.h"

namespace {
namespace fs = std::filesystem;
using list_test_support::WaitFor;
using testing_support::TempDrives;
using Texts = std::vector<std::string>;

Texts ItemTexts(const ui::DriveListBox& box) {
  Texts texts;
  for (int i = 0; i < box.count(); ++i) texts.push_back(box.itemText(i).toStdString());
  return texts;
}

class DriveListBoxTest : public ::testing::Test {
 protected:
  DriveListBoxTest() : drives_(/*with_d=*/true) { list_test_support::EnsureApplication(); }

  // Counts Change and notes what Drive read while it ran.
  void Watch(ui::DriveListBox& box) {
    box.OnChange([this, &box] { seen_.push_back(box.Drive()); });
  }

  TempDrives drives_;
  std::vector<std::string> seen_;
};

TEST_F(DriveListBoxTest, ListsTheMapsDrivesAndStartsAtTheCurrentOne) {
  common::DriveMap::Current().SetCurrentDrive('D');
  ui::DriveListBox box;
  ASSERT_EQ(box.count(), 2);
  EXPECT_EQ(box.itemText(0).toStdString(), "c:");
  EXPECT_EQ(box.itemText(1).toStdString(), "d:");
  EXPECT_EQ(box.Drive(), "d:");
}

TEST_F(DriveListBoxTest, ShowsTheMapsLabels) {
  common::DriveMap::Install(common::DriveMap({{'C', drives_.Root('C')}, {'D', drives_.Root('D')}}, 'C',
                                             {{'C', "home"}, {'d', "USB STICK"}}));
  ui::DriveListBox box;
  ASSERT_EQ(box.count(), 2);
  EXPECT_EQ(box.itemText(0).toStdString(), "c: [home]");
  EXPECT_EQ(box.itemText(1).toStdString(), "d: [USB STICK]");
  Watch(box);
  box.SetDrive("d:\\");
  EXPECT_EQ(seen_, std::vector<std::string>{"d: [USB STICK]"});
}

TEST_F(DriveListBoxTest, SetDrive_raisesChangeOnceAndBeforeReturning) {
  ui::DriveListBox box;
  Watch(box);
  struct Step {
    const char* text;
    std::vector<std::string> seen;  // Drive as each Change saw it, so far
  };
  const Step steps[] = {
      {"c:\\", {}},  // the drive already chosen raises nothing
      {"C", {}},
      {"D:\\", {"d:"}},
      {"d:", {"d:"}},
      {"c:\\", {"d:", "c:"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.text);
    box.SetDrive(step.text);
    EXPECT_EQ(seen_, step.seen);
  }
  EXPECT_EQ(box.Drive(), "c:");
}

TEST_F(DriveListBoxTest, SetDrive_unknownDriveFailsAndKeepsTheChoice) {
  ui::DriveListBox box;
  Watch(box);
  for (const char* text : {"q:", "", "1:"}) {
    SCOPED_TRACE(text);
    try {
      box.SetDrive(text);
      ADD_FAILURE() << "no failure";
    } catch (const common::Failure& failure) {
      EXPECT_EQ(failure.number(), common::kDeviceUnavailable);
    }
  }
  EXPECT_EQ(box.Drive(), "c:");
  EXPECT_TRUE(seen_.empty());
}

TEST_F(DriveListBoxTest, NotReadyDriveCanStillBeChosen) {
  drives_.UnplugD();
  ui::DriveListBox box;
  Watch(box);
  box.SetDrive("d:");
  EXPECT_EQ(box.Drive(), "d:");
  EXPECT_EQ(seen_, std::vector<std::string>{"d:"});
}

TEST_F(DriveListBoxTest, UserPickRaisesChange_andAFailingHandlerStaysInside) {
  ui::DriveListBox box;
  Watch(box);
  box.setCurrentIndex(1);  // as the drop-down does when the user picks
  EXPECT_EQ(seen_, std::vector<std::string>{"d:"});

  box.OnChange([] { throw common::Failure(common::kDeviceUnavailable, "not ready"); });
  EXPECT_NO_THROW(box.setCurrentIndex(0));
  EXPECT_EQ(box.Drive(), "c:");
  // Code that sets the drive gets its handler's failure.
  EXPECT_THROW(box.SetDrive("d:"), common::Failure);
}

// A chosen drive that goes stays listed and chosen, not ready, and nothing
// is raised: the window's choice stays the user's.
TEST_F(DriveListBoxTest, FollowsDrivesThatComeAndGo_keepingItsChoiceEvenWhenItsDriveGoes) {
  const fs::path one = drives_.Root('C').parent_path() / "one";
  const fs::path two = drives_.Root('C').parent_path() / "two";
  std::vector<fs::path> volumes{one, two};
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[1]);
  // The fd never signals here; the test calls Refresh as the watcher would.
  ui::DriveWatcher watcher(pipe_fds[0], [&volumes] { return volumes; });
  ui::DriveListBox box;
  ui::DriveListBox other;
  Watch(box);
  EXPECT_EQ(ItemTexts(box), (Texts{"c:", "d:", "e: [one]", "f: [two]"}));
  box.SetDrive("f:");
  other.SetDrive("d:");
  seen_.clear();

  struct Step {
    std::vector<fs::path> volumes;
    Texts items;
    std::string drive;  // the box's choice after it
    Texts seen;         // Drive as each Change saw it, so far
  };
  const Step steps[] = {
      {{two}, {"c:", "d:", "f: [two]"}, "f: [two]", {}},                  // another drive went
      {{two, one}, {"c:", "d:", "e: [one]", "f: [two]"}, "f: [two]", {}},  // one came back
      {{one}, {"c:", "d:", "e: [one]", "f: [two]"}, "f: [two]", {}},        // its own drive went
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    volumes = steps[i].volumes;
    watcher.Refresh();
    EXPECT_EQ(ItemTexts(box), steps[i].items);
    EXPECT_EQ(box.Drive(), steps[i].drive);
    EXPECT_EQ(seen_, steps[i].seen);
    EXPECT_EQ(other.Drive(), "d:");  // not a volume: never disturbed
  }

  // A letter taken by another volume between two looks is another drive:
  // both are listed, the chosen one stays chosen.
  box.SetDrive("e:");
  seen_.clear();
  volumes = {two};
  watcher.Refresh();
  EXPECT_EQ(ItemTexts(box), (Texts{"c:", "d:", "e: [two]", "e: [one]"}));
  EXPECT_EQ(box.Drive(), "e: [one]");
  EXPECT_EQ(seen_, Texts{});
  // Once another drive is chosen, the next change of drives lists only those there.
  box.SetDrive("d:");
  volumes = {two, one};
  watcher.Refresh();
  EXPECT_EQ(ItemTexts(box), (Texts{"c:", "d:", "e: [two]", "f: [one]"}));
  EXPECT_EQ(box.Drive(), "d:");
}

TEST_F(DriveListBoxTest, AVolumeMountedWhileRunningAppearsAndLeaves) {
  const fs::path base = drives_.Root('C').parent_path();
  const fs::path stick = base / "stick";
  // The machine's own volumes, as the program reads them, but only those of this test.
  ui::DriveWatcher watcher(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC), [&base] {
    std::vector<fs::path> ours;
    for (const auto& volume : common::DriveMap::MachineVolumes()) {
      if (volume.parent_path() == base) ours.push_back(volume);
    }
    return ours;
  });
  ui::DriveListBox box;
  Watch(box);
  ASSERT_EQ(ItemTexts(box), (Texts{"c:", "d:"}));
  {
    testing_support::TmpfsMount mount(stick);
    if (!mount.Mounted()) GTEST_SKIP() << mount.Refusal();
    ASSERT_TRUE(WaitFor([&box] { return box.count() == 3; })) << "the new volume never appeared";
    EXPECT_EQ(ItemTexts(box), (Texts{"c:", "d:", "e: [stick]"}));
    box.SetDrive("e:");
    EXPECT_EQ(common::DriveMap::Current().ToNative("E:\\a.zip"), stick / "a.zip");
  }
  ASSERT_TRUE(WaitFor([] { return !common::DriveMap::Current().Has('E'); })) << "the volume never left";
  QCoreApplication::processEvents();
  // Still chosen, as a drive that is not ready; nothing was raised.
  EXPECT_EQ(ItemTexts(box), (Texts{"c:", "d:", "e: [stick]"}));
  EXPECT_EQ(box.Drive(), "e: [stick]");
  EXPECT_EQ(seen_, (Texts{"e: [stick]"}));
}

}  // namespace
