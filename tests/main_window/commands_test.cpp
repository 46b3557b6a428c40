// The main window's create, clear and exit commands, with the add window
// they lead to.

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "add/form2.h"
#include "instructions/form3.h"
#include "main_window/tesk_form.h"
#include "tests/add/add_test_support.h"
#include "tests/support/temp_drives.h"
#include "tests/support/tools.h"
#include "tests/ui/window_test_support.h"
#include "ui/program.h"
#include "ui/scripted_dialogs.h"

namespace {

namespace fs = std::filesystem;
using add::Form2;
using add_testing::Boxes;
using add_testing::EntryNames;
using add_testing::MainRows;
using main_window::TeskForm;
using testing_support::WriteFile;
using Shown = ui::ScriptedDialogs::Shown;

const char kCreateTitle[] = "Type in the name of the .ZIP file you wish to create/add to:";
const std::string kExisting = "Attention: You will be adding to an existing ZIP file...";

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_test_support::EnsureApplication();
    previous_end_ = ui::SetEndProgramAction([this] { ++ended_; });
    const fs::path c = drives_.Root('C');
    WriteFile(c / "data" / "a.txt", "a");
    WriteFile(c / "data" / "b.txt", "b");
    ASSERT_EQ(testing_support::Run("zip -q old.zip data/a.txt", c).exit_code, 0);
    WriteFile(c / ".hidden.zip", "");
    fs::create_directory(c / "folder.zip");
  }
  void TearDown() override {
    ui::DestroyAllForms();
    ui::SetEndProgramAction(previous_end_);
  }

  QString Native(const std::string& windows) {
    return QString::fromStdString(drives_.Native(windows).string());
  }

  // Lists C:\old.zip through the open command, answering No to extracting it.
  void ListOldArchive() {
    ui::ScriptedDialogs dialogs;
    dialogs.AnswerFile(Native("C:\\old.zip"));
    dialogs.AnswerMessage(ui::kNo);
    TeskForm::Get().Command1().click();
    ASSERT_EQ(MainRows().size(), 1u);
    ASSERT_EQ(TeskForm::Get().Text1().text(), "C:\\old.zip");
  }

  // Runs the create command, choosing `windows` (nothing: cancel) in the save dialog.
  void Create(ui::ScriptedDialogs& dialogs, std::optional<std::string> windows) {
    std::optional<QString> native;
    if (windows) {
      // Mapped by hand: a drive that is not ready maps nowhere.
      native = QString::fromStdString((drives_.Root((*windows)[0]) / windows->substr(3)).string());
    }
    dialogs.AnswerFile(native);
    TeskForm::Get().Command4().click();
  }

  testing_support::TempDrives drives_{/*with_d=*/true};
  std::function<void()> previous_end_;
  int ended_ = 0;
};

// Each outcome of a create made after a listing, with no add window yet.
TEST_F(CommandsTest, CreateOutcomes) {
  const struct {
    const char* name;
    std::optional<std::string> chosen;
    std::vector<std::string> messages;
  } cases[] = {
      {"new archive", "C:\\new.zip", {}},
      {"existing archive", "C:\\old.zip", {kExisting}},
      {"hidden file", "C:\\.hidden.zip", {}},
      {"directory", "C:\\folder.zip", {}},
      {"cancelled", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::DestroyAllForms();
    ListOldArchive();
    TeskForm& main = TeskForm::Get();

    ui::ScriptedDialogs dialogs;
    for (std::size_t i = 0; i < c.messages.size(); ++i) dialogs.AnswerMessage(ui::kOk);
    // Form2 as each message shows: already holding the target, not yet shown.
    std::vector<std::string> form2_at_message;
    dialogs.OnShow([&](const Shown& shown) {
      if (shown.kind != Shown::Kind::kMessage) return;
      form2_at_message.push_back(Form2::Get().Text2().text().toStdString() +
                                 (Form2::Get().isVisible() ? " shown" : " hidden"));
    });
    Create(dialogs, c.chosen);

    EXPECT_TRUE(MainRows().empty());
    EXPECT_TRUE(main.Text1().text().isEmpty());
    ASSERT_GE(dialogs.shown().size(), 1u);
    {  // the save dialog as asked for
      const ui::FileRequest& request = dialogs.shown()[0].file;
      EXPECT_EQ(request.mode, ui::FileRequest::Mode::kSave);
      EXPECT_EQ(request.title, kCreateTitle);
      using Pair = std::pair<QString, QString>;
      EXPECT_EQ(request.filters, (std::vector<Pair>{{"All Files (*.zip)", "*.zip"}, {"ZIP File (*.zip)", "*.zip"}}));
      EXPECT_EQ(request.filter, 1);
      EXPECT_TRUE(request.file_name.isEmpty());
    }
    EXPECT_EQ(Boxes(dialogs), c.messages);
    EXPECT_EQ(dialogs.unscripted(), 0);
    ASSERT_EQ(Form2::Exists(), c.chosen.has_value());
    if (!c.chosen) continue;
    Form2& form2 = Form2::Get();
    EXPECT_EQ(form2.Text2().text().toStdString(), *c.chosen);
    EXPECT_TRUE(form2.isVisible());
    EXPECT_EQ(form2.focusWidget(), &form2.Text1());
    EXPECT_TRUE(form2.Text1().text().isEmpty());
    EXPECT_EQ(form2_at_message, std::vector<std::string>(c.messages.size(), *c.chosen + " hidden"));
    // Create itself writes nothing.
    EXPECT_FALSE(fs::exists(drives_.Native("C:\\new.zip")));
  }
}

TEST_F(CommandsTest, CancelLeavesAHiddenAddWindowAsItWas) {
  ui::ScriptedDialogs dialogs;
  Create(dialogs, "C:\\first.zip");
  Form2& form2 = Form2::Get();
  form2.Command1().click();  // Finish/Cancel
  ASSERT_FALSE(form2.isVisible());
  ListOldArchive();

  Create(dialogs, std::nullopt);
  EXPECT_TRUE(MainRows().empty());
  EXPECT_TRUE(TeskForm::Get().Text1().text().isEmpty());
  EXPECT_FALSE(form2.isVisible());
  EXPECT_EQ(form2.Text2().text(), "C:\\first.zip");
}

TEST_F(CommandsTest, CreateWhileTheAddWindowIsUpReplacesOnlyTheTarget) {
  ui::ScriptedDialogs dialogs;
  Create(dialogs, "C:\\first.zip");
  Form2& form2 = Form2::Get();
  form2.Dir1().SetPath("C:\\data");
  form2.File1().SetFileName("b.txt");
  ASSERT_EQ(form2.Text1().text(), "C:\\data\\b.txt");

  Create(dialogs, "D:\\second.zip");
  EXPECT_EQ(form2.Text2().text(), "D:\\second.zip");
  EXPECT_TRUE(form2.isVisible());
  EXPECT_EQ(form2.Text1().text(), "C:\\data\\b.txt");
  EXPECT_EQ(form2.Dir1().Path(), "C:\\data");
  EXPECT_EQ(form2.File1().Path(), "C:\\data");
  EXPECT_EQ(form2.File1().FileName(), "b.txt");
  EXPECT_EQ(form2.Drive1().Drive(), "c:");
  EXPECT_TRUE(Boxes(dialogs).empty());
}

// The lookup on a drive that is not ready fails after Text2 was written: the
// create ends there, neither showing nor hiding the add window.
TEST_F(CommandsTest, FailingLookupEndsAfterTheTargetIsWritten) {
  drives_.UnplugD();
  ui::ScriptedDialogs dialogs;
  Create(dialogs, "D:\\gone.zip");
  ASSERT_TRUE(Form2::Exists());
  EXPECT_EQ(Form2::Get().Text2().text(), "D:\\gone.zip");
  EXPECT_FALSE(Form2::Get().isVisible());

  Create(dialogs, "C:\\new.zip");
  ASSERT_TRUE(Form2::Get().isVisible());
  Create(dialogs, "D:\\again.zip");
  EXPECT_EQ(Form2::Get().Text2().text(), "D:\\again.zip");
  EXPECT_TRUE(Form2::Get().isVisible());
  EXPECT_TRUE(Boxes(dialogs).empty());
}

TEST_F(CommandsTest, ClearAfterAddsEmptiesOnlyTheMainWindow) {
  ui::ScriptedDialogs dialogs;
  Create(dialogs, "C:\\out.zip");
  Form2& form2 = Form2::Get();
  form2.Dir1().SetPath("C:\\data");
  form2.Command2().click();
  form2.File1().SetFileName("a.txt");
  form2.Command2().click();
  ASSERT_EQ(MainRows(), (std::vector<std::string>{"C:\\data\\a.txt|||", "C:\\data\\*.*|||"}));
  ASSERT_EQ(TeskForm::Get().Text1().text(), "C:\\out.zip");

  TeskForm::Get().Command3().click();
  EXPECT_TRUE(MainRows().empty());
  EXPECT_TRUE(TeskForm::Get().Text1().text().isEmpty());
  EXPECT_TRUE(form2.isVisible());
  EXPECT_EQ(form2.Text1().text(), "C:\\data\\a.txt");
  EXPECT_EQ(form2.Text2().text(), "C:\\out.zip");
  EXPECT_EQ(EntryNames(drives_.Native("C:\\out.zip")), (std::vector<std::string>{"data/a.txt", "data/b.txt"}));
  EXPECT_EQ(Boxes(dialogs).size(), 2u);  // the two adds' confirmations, nothing from clear
  EXPECT_EQ(ended_, 0);
}

TEST_F(CommandsTest, ExitEndsTheProgramWithEveryWindow) {
  TeskForm& main = TeskForm::Get();
  main.Show();
  ui::ScriptedDialogs dialogs;
  Create(dialogs, "C:\\out.zip");
  instructions::Form3::Get().Show();
  main.Command2().click();
  EXPECT_EQ(ended_, 1);
  EXPECT_EQ(dialogs.shown().size(), 1u);  // the save dialog only: exit asks nothing

  // The real end: the event loop stops and every window, shown or hidden, goes.
  Form2::Get().Hide();
  ui::SetEndProgramAction({});
  QTimer::singleShot(0, &main, [&main] { main.Command2().click(); });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  watchdog.start(10000);
  const int code = QApplication::exec();
  watchdog.stop();
  EXPECT_EQ(code, 0);
  for (QWidget* window : QApplication::topLevelWidgets()) {
    EXPECT_FALSE(window->isVisible()) << window->windowTitle().toStdString();
  }
}

// Create and add through Qt's own save dialog and message boxes.
TEST_F(CommandsTest, CreateAndAddThroughTheRealDialogs) {
  TeskForm& main = TeskForm::Get();
  main.Show();
  QString dialog_title, name_filter;
  QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
  window_test_support::WhenModal<QFileDialog>([&](QFileDialog* dialog) {
    dialog_title = dialog->windowTitle();
    name_filter = dialog->selectedNameFilter();
    mode = dialog->acceptMode();
    // Typed in Windows form, as the program shows paths.
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText("C:\\old.zip");
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
  });
  std::vector<std::string> seen;
  auto record = [&seen](QMessageBox* box) {
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    seen.push_back((box->windowTitle() + ": " + box->text()).toStdString());
    box->button(QMessageBox::Ok)->click();
  };
  window_test_support::WhenModal<QMessageBox>(record);
  main.Command4().click();

  EXPECT_EQ(dialog_title, kCreateTitle);
  EXPECT_TRUE(name_filter.startsWith("ZIP File (*.zip)")) << name_filter.toStdString();
  EXPECT_EQ(mode, QFileDialog::AcceptSave);
  Form2& form2 = Form2::Get();
  ASSERT_TRUE(form2.isVisible());
  EXPECT_EQ(form2.Text2().text(), "C:\\old.zip");

  form2.Dir1().SetPath("C:\\data");
  form2.File1().SetFileName("b.txt");
  window_test_support::WhenModal<QMessageBox>(record);
  form2.Command2().click();

  EXPECT_EQ(seen, (std::vector<std::string>{kExisting, "Attention: File(s) added to .Zip file!"}));
  EXPECT_EQ(EntryNames(drives_.Native("C:\\old.zip")), (std::vector<std::string>{"data/a.txt", "data/b.txt"}));
  EXPECT_EQ(MainRows(), std::vector<std::string>{"C:\\data\\b.txt|||"});
  EXPECT_EQ(main.Text1().text(), "C:\\old.zip");
}

}  // namespace
