#include "ui/drive_list_box.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/drive_map.h"
#include "common/failure.h"
#include "tests/support/temp_drives.h"
#include "tests/ui/list_test_support.h"

namespace {
using testing_support::TempDrives;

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

}  // namespace
