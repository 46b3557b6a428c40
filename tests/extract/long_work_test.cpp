// The extraction run as long work, driven by real queued input through the
// real handler: input made during the run waits until the handler has
// returned, Cancel, Escape, the window's close and the main window's Exit
// stop it, and the password box takes only its own input.

#include <QElapsedTimer>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <regex>

#include "tests/extract/form1_test_support.h"
#include "ui/program.h"

namespace {

namespace fs = std::filesystem;
using extract::Form1;
using form1_test_support::kComplete;
using form1_test_support::Boxes;
using main_window::TeskForm;
using window_test_support::ProcessUntil;
using window_test_support::QueueClick;
using window_test_support::QueueClose;
using window_test_support::QueueKey;

class LongWorkTest : public form1_test_support::Form1Test {
 protected:
  void SetUp() override {
    previous_end_ = ui::SetEndProgramAction([this] { ++ended_; });
    TeskForm::Get().Show();
    fs::create_directories(Native("C:\\out"));
  }
  void TearDown() override {
    ui::SetEndProgramAction(previous_end_);
    Form1Test::TearDown();
  }

  // C:\many.zip: `count` small stored entries, made by python: a run of them
  // takes long enough for the windows to be served many times.
  void MakeMany(int count) {
    const auto made = testing_support::RunPython(
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    for i in range(int(sys.argv[2])):\n"
        "        z.writestr('d%d/f%d.txt' % (i % 7, i), 'line %d\\n' % i * 40)\n",
        testing_support::ShellQuote(Native("C:\\many.zip").string()) + " " + std::to_string(count));
    ASSERT_EQ(made.exit_code, 0) << made.output;
  }

  // Form1 ready to extract `archive` into C:\out.
  Form1& Prepared(const std::string& archive) {
    Form1& form = ShownForm1();
    TeskForm::Get().Text1().setText(QString::fromStdString(archive));
    form.Text1().setText("C:\\out");
    return form;
  }

  std::function<void()> previous_end_;
  int ended_ = 0;
};

// Input queued as the run starts (so the handler's first look at the queue
// already finds it) reaches the main window only after the handler: at
// "Extraction complete" the main window still names the archive and no open
// dialog has shown; afterwards "Clear Form" and Enter (Open) run, in that order.
TEST_F(LongWorkTest, InputMadeDuringARunIsHandledAfterIt) {
  MakeMany(3000);
  Form1& form = Prepared("C:\\many.zip");
  TeskForm& main = TeskForm::Get();
  ui::ScriptedDialogs dialogs;
  dialogs.AnswerFile(std::nullopt);  // the open dialog, cancelled
  bool handler_returned = false;
  std::vector<std::string> seen;
  dialogs.OnShow([&](const ui::ScriptedDialogs::Shown& shown) {
    seen.push_back(shown.text.toStdString() + (handler_returned ? " after" : " during") +
                   " status '" + main.Text1().text().toStdString() + "'");
  });
  QueueKey(&main, Qt::Key_Return);
  QueueClick(&main.Command3());
  form.Command1().click();
  handler_returned = true;
  ASSERT_TRUE(ProcessUntil([&] { return dialogs.shown().size() >= 2 && main.Text1().text().isEmpty(); }));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "Extraction complete during status 'C:\\many.zip'");
  EXPECT_EQ(seen[1].substr(0, 34), "Choose a .ZIP file to open: after ");
  EXPECT_EQ(form1_test_support::FilesUnder(Native("C:\\out")).size(), 3000u);
}

// Each way of stopping, queued as the run starts: the run ends with one box
// saying how far it got, no error, the entries written stay, the window
// stays up. Exit and the main window's close then end the program.
TEST_F(LongWorkTest, CancelEscapeCloseAndExitStopARun) {
  MakeMany(3000);
  const struct {
    const char* how;
    std::function<void(Form1&)> queue;
    bool ends_program;
  } cases[] = {
      {"Cancel", [](Form1& form) { QueueClick(&form.Command2()); }, false},
      {"Escape", [](Form1& form) { QueueKey(&form, Qt::Key_Escape); }, false},
      {"close", [](Form1& form) { QueueClose(&form); }, false},
      {"Exit", [](Form1&) { QueueClick(&TeskForm::Get().Command2()); }, true},
      {"main window's close", [](Form1&) { QueueClose(&TeskForm::Get()); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    fs::remove_all(Native("C:\\out"));
    fs::create_directories(Native("C:\\out"));
    ended_ = 0;
    Form1& form = Prepared("C:\\many.zip");
    ui::ScriptedDialogs dialogs;
    c.queue(form);
    form.Command1().click();
    const std::vector<std::string> boxes = Boxes(dialogs);
    ASSERT_EQ(boxes.size(), 1u);
    std::smatch done;
    const std::regex said("Attention!: The extraction was stopped\\. ([0-9,]+) of 3,000 entries were extracted\\.");
    ASSERT_TRUE(std::regex_match(boxes[0], done, said)) << boxes[0];
    std::string figure = done[1];
    figure.erase(std::remove(figure.begin(), figure.end(), ','), figure.end());
    EXPECT_EQ(form1_test_support::FilesUnder(Native("C:\\out")).size(), std::stoul(figure));
    EXPECT_LT(std::stoul(figure), 3000u);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(ended_, c.ends_program ? 1 : 0);
    // The stop took the gesture: nothing of it is left to run afterwards.
    QApplication::processEvents();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(TeskForm::Exists());
  }
  // The next run starts afresh and completes.
  fs::remove_all(Native("C:\\out"));
  fs::create_directories(Native("C:\\out"));
  Form1& form = Prepared("C:\\many.zip");
  ui::ScriptedDialogs dialogs;
  form.Command1().click();
  EXPECT_EQ(Boxes(dialogs), std::vector<std::string>{kComplete});
}

// Cancel made as the run starts on a damaged archive whose recovery decodes
// 4 GiB stops the count itself: one box says the run stopped before any
// entry, nothing is written, the window stays up.
TEST_F(LongWorkTest, CancelStopsALongCount) {
  const auto made = testing_support::Run(std::string("python3 ") + testing_support::ScriptsDir() +
                                             "/long_recovery_archive.py long.zip",
                                         Native("C:\\"));
  ASSERT_EQ(made.exit_code, 0) << made.output;
  Form1& form = Prepared("C:\\long.zip");
  ui::ScriptedDialogs dialogs;
  QueueClick(&form.Command2());
  form.Command1().click();
  EXPECT_EQ(Boxes(dialogs),
            (std::vector<std::string>{"Attention!: The extraction was stopped. No entry was extracted."}));
  EXPECT_TRUE(form1_test_support::FilesUnder(Native("C:\\out")).empty());
  EXPECT_TRUE(form.isVisible());
}

// The crash sequence: a large BZip2 entry, then an AES one. "Unzip to the
// chosen directory" is pressed again while the first entry decodes and again
// while the real password box is up. Neither press runs inside the run: the
// box takes the password (the engine gets it right, as the AES entry shows),
// both entries are extracted, and the held press, given back once the run
// has hidden the window, goes nowhere (neither under the real "Extraction
// complete" box nor after it).
TEST_F(LongWorkTest, PressesDuringTheRunAndItsPasswordBoxStartNoSecondRun) {
  testing_support::WriteFile(Native("C:\\src\\secret.txt"), "the secret entry");
  const auto text = testing_support::RunPython(
      "import sys, random\n"
      "r = random.Random(7)\n"
      "words = [''.join(r.choice('abcdefghij') for _ in range(r.randint(2, 9))) for _ in range(5000)]\n"
      "with open(sys.argv[1], 'w') as f:\n"
      "    f.write(' '.join(r.choice(words) for _ in range(600000)))\n",
      testing_support::ShellQuote(Native("C:\\src\\big.txt").string()));
  ASSERT_EQ(text.exit_code, 0) << text.output;
  for (const char* add : {"7zz a -tzip -mm=BZip2 ../crash.zip big.txt",
                          "7zz a -tzip -pPASS -mem=AES256 ../crash.zip secret.txt"}) {
    const auto made = testing_support::Run(add, Native("C:\\src"));
    ASSERT_EQ(made.exit_code, 0) << made.output;
  }
  Form1& form = Prepared("C:\\crash.zip");
  // A second run would ask for the password again: the box waiting for
  // "Extraction complete" would find that one instead, and fail.
  QString complete;
  window_test_support::WhenModal<QInputDialog>([&](QInputDialog* box) {
    QueueClick(&form.Command1());
    box->findChild<QLineEdit*>()->setText("PASS");
    window_test_support::WhenModal<QMessageBox>([&](QMessageBox* done) {
      complete = done->text();
      done->button(QMessageBox::Ok)->click();
    }, 600000);
    box->accept();
  }, 600000);  // the first entry decodes slowly on a loaded machine
  QueueClick(&form.Command1());
  form.Command1().click();
  EXPECT_EQ(complete, "Extraction complete");
  // Anything still held would run now.
  QElapsedTimer settle;
  settle.start();
  ProcessUntil([&] { return settle.elapsed() > 300; });
  EXPECT_EQ(testing_support::ReadFile(Native("C:\\out\\secret.txt")), "the secret entry");
  EXPECT_TRUE(testing_support::ReadFile(Native("C:\\out\\big.txt")) ==
              testing_support::ReadFile(Native("C:\\src\\big.txt")));
}

}  // namespace
