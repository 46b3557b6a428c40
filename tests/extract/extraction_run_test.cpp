// The extraction run: "Unzip to the chosen directory" on Form1.

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <functional>
#include <optional>

#include "common/failure.h"
#include "common/path_text.h"
#include "engine/unzip_control.h"
#include "extract/form1.h"
#include "tests/extract/form1_test_support.h"

namespace {

namespace fs = std::filesystem;
using extract::Form1;
using form1_test_support::Boxes;
using form1_test_support::FilesUnder;
using form1_test_support::MakeZip;
using main_window::TeskForm;
using Texts = std::vector<std::string>;

const std::string kComplete = "Attention!: Extraction complete";
const std::string kOpenDialog = "Choose a .ZIP file to open:: Choose a .ZIP file to open:";
const std::string kFirstError = "Attention!: Error : An error has occurred.";

class ExtractionRunTest : public form1_test_support::Form1Test {
 protected:
  // Runs the extraction of `archive` (main window's status box) into
  // `destination` (Form1's Text1) and gives back the boxes shown; each box
  // also notes Form1's pointer as it shows.
  // `passwords` answer the password boxes in turn (std::nullopt: Cancel).
  Texts Run(const std::string& archive, const std::string& destination, bool drop_paths = false,
            const std::vector<std::optional<QString>>& passwords = {}) {
    Form1& form = ShownForm1();
    TeskForm::Get().Text1().setText(QString::fromStdString(archive));
    form.Text1().setText(QString::fromStdString(destination));
    form.Check1().setChecked(drop_paths);
    ui::ScriptedDialogs dialogs;
    for (const auto& password : passwords) dialogs.AnswerMaskedInput(password);
    pointers_.clear();
    dialogs.OnShow([&](const ui::ScriptedDialogs::Shown&) { pointers_.push_back(form.MousePointer()); });
    form.Command1().click();
    EXPECT_EQ(form.MousePointer(), ui::kNormalPointer);
    EXPECT_EQ(pointers_, std::vector<int>(dialogs.shown().size(), ui::kNormalPointer));
    return Boxes(dialogs);
  }

  // The failure the engine itself gives for extracting entry `k` (from 1) of
  // `archive` into `destination`, as the run would ask for it.
  static common::Failure EngineFailure(const std::string& archive, int k, const std::string& destination) {
    engine::UnzipControl unzip;
    unzip.setArchivePath(archive);
    unzip.setRequest(engine::kUnzipCount);
    for (int i = 0; i < k; ++i) unzip.setRequest(engine::kUnzipNext);
    unzip.setEntrySpec(common::Quoted(common::ToBackslashes(unzip.entryName())));
    unzip.setOverwrite(true);
    unzip.setTargetDir(common::Quoted(destination));
    try {
      unzip.setRequest(engine::kUnzipExtract);
    } catch (const common::Failure& failure) {
      return failure;
    }
    ADD_FAILURE() << "entry " << k << " extracted";
    return common::Failure(0, "");
  }

  // The engine's result code for counting `archive`.
  static int CountResult(const std::string& archive) {
    engine::UnzipControl unzip;
    unzip.setArchivePath(archive);
    unzip.setRequest(engine::kUnzipCount);
    return unzip.resultCode();
  }

  static std::string SecondError(int number, const std::string& description) {
    return "Tarvo: Error : " + std::to_string(number) + " : " + description;
  }

  // C:\secret.zip: three entries, AES-256 under the password PASS, made by
  // 7-Zip; C:\strong.zip: the same under PKWARE's strong encryption.
  void MakeEncrypted() {
    testing_support::WriteFile(Native("C:\\src\\docs\\a.txt"), "alpha");
    testing_support::WriteFile(Native("C:\\src\\docs\\b.txt"), "bravo");
    testing_support::WriteFile(Native("C:\\src\\top.txt"), "top");
    const auto made = testing_support::Run("7zz a -tzip -pPASS -mem=AES256 ../secret.zip docs/a.txt docs/b.txt top.txt",
                                           Native("C:\\src"));
    ASSERT_EQ(made.exit_code, 0) << made.output;
    // The same under PKWARE's strong encryption (AES-128).
    const std::string script = std::string(TARVO_TEST_SCRIPTS) + "/strong_encrypted.py";
    const auto strong =
        testing_support::Run("python3 " + script + " ../strong.zip PASS 128 docs/a.txt docs/b.txt top.txt",
                             Native("C:\\src"));
    ASSERT_EQ(strong.exit_code, 0) << strong.output;
    fs::create_directories(Native("C:\\out"));
  }

  // When the real password box shows: `look` at it, type PASS and accept it;
  // the completion box after it is answered too, its text into `complete`.
  static void AnswerPasswordBox(QString& complete, const std::function<void(QInputDialog*)>& look) {
    window_test_support::WhenModal<QInputDialog>([&complete, look](QInputDialog* box) {
      look(box);
      box->findChild<QLineEdit*>()->setText("PASS");
      window_test_support::WhenModal<QMessageBox>([&complete](QMessageBox* done) {
        complete = done->text();
        done->button(QMessageBox::Ok)->click();
      });
      box->accept();
    });
  }

  std::vector<int> pointers_;
};

const std::vector<std::pair<std::string, std::string>> kTree = {
    {"top.txt", "top"},
    {"docs/", ""},
    {"docs/readme.txt", "read me"},
    {"docs/sub/deep.txt", "deep down"},
};

// Paths kept or dropped, at a root and in a directory; the window hides and
// the main window comes back, active, behind the message.
TEST_F(ExtractionRunTest, ExtractsEveryEntryKeepingOrDroppingPaths) {
  MakeZip(Native("C:\\tree.zip"), kTree);
  const struct {
    const char* destination;
    bool drop;
    const char* under;  // native folder checked, relative to D:
    Texts files;
  } cases[] = {
      {"D:\\", false, "", {"docs/readme.txt", "docs/sub/deep.txt", "top.txt"}},
      {"D:\\kept", false, "kept", {"docs/readme.txt", "docs/sub/deep.txt", "top.txt"}},
      {"D:\\flat", true, "flat", {"deep.txt", "readme.txt", "top.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination);
    fs::remove_all(drives_.Root('D'));
    fs::create_directories(drives_.Root('D') / c.under);
    EXPECT_EQ(Run("C:\\tree.zip", c.destination, c.drop), Texts{kComplete});
    const fs::path root = drives_.Root('D') / c.under;
    EXPECT_EQ(FilesUnder(root), c.files);
    EXPECT_EQ(testing_support::ReadFile(root / (c.drop ? "deep.txt" : "docs/sub/deep.txt")), "deep down");
    EXPECT_EQ(fs::is_directory(root / "docs"), !c.drop);
    EXPECT_FALSE(Form1::Get().isVisible());
    EXPECT_TRUE(TeskForm::Get().isVisible());
    EXPECT_EQ(form1_test_support::ActiveWindow(), &TeskForm::Get());
    // Nothing the run reads is written.
    EXPECT_EQ(Form1::Get().Text1().text().toStdString(), c.destination);
    EXPECT_EQ(Form1::Get().Check1().isChecked(), c.drop);
    EXPECT_EQ(TeskForm::Get().Text1().text(), "C:\\tree.zip");
  }
  // Files already there are overwritten.
  testing_support::WriteFile(drives_.Root('D') / "flat" / "top.txt", "old");
  EXPECT_EQ(Run("C:\\tree.zip", "D:\\flat", true), Texts{kComplete});
  EXPECT_EQ(testing_support::ReadFile(drives_.Root('D') / "flat" / "top.txt"), "top");
}

TEST_F(ExtractionRunTest, EmptyArchiveCompletes) {
  MakeZip(Native("C:\\empty.zip"), {});
  fs::create_directories(Native("C:\\out"));
  EXPECT_EQ(Run("C:\\empty.zip", "C:\\out"), Texts{kComplete});
  EXPECT_TRUE(fs::is_empty(Native("C:\\out")));
  EXPECT_FALSE(Form1::Get().isVisible());
}

// The count's result is checked: an archive that cannot be read, or none at
// all, is an error rather than an "Extraction complete" for nothing; the
// message gives the engine's reason.
TEST_F(ExtractionRunTest, UnreadableArchiveIsAnError) {
  testing_support::WriteFile(Native("C:\\bad.zip"), "this is no archive, and longer than an end record");
  fs::create_directories(Native("C:\\out"));
  const struct {
    const char* archive;
    std::string second;
  } cases[] = {
      {"C:\\bad.zip", SecondError(common::kNotAnArchive,
                                  "The archive C:\\bad.zip cannot be read. This is not a readable ZIP archive: "
                                  "no end of central directory record")},
      {"C:\\gone.zip", SecondError(CountResult("C:\\gone.zip"),
                                   "The archive C:\\gone.zip cannot be read. This is not a readable ZIP archive: "
                                   "it cannot be opened (No such file or directory)")},
      {"", SecondError(common::kNotAnArchive, "No archive is open to extract")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    EXPECT_EQ(Run(c.archive, "C:\\out"), (Texts{kFirstError, c.second}));
    EXPECT_TRUE(Form1::Get().isVisible());
    EXPECT_TRUE(fs::is_empty(Native("C:\\out")));
  }
}

// A failure at entry k leaves entries 1 to k-1 in place and the window up;
// pressing again starts over from the first entry.
TEST_F(ExtractionRunTest, FailureMidwayKeepsWhatWasExtracted) {
  MakeZip(Native("C:\\crc.zip"), {{"a.txt", "alpha"}, {"b.txt", "bravo-data"}, {"c.txt", "charlie"}});
  // Stored data changed behind the CRC's back.
  const auto patched = testing_support::RunPython(
      "import sys\n"
      "p = sys.argv[1]\n"
      "data = open(p, 'rb').read()\n"
      "open(p, 'wb').write(data.replace(b'bravo-data', b'BRAVO-DATA'))\n",
      testing_support::ShellQuote(Native("C:\\crc.zip").string()));
  ASSERT_EQ(patched.exit_code, 0) << patched.output;
  MakeZip(Native("C:\\unsafe.zip"), {{"a.txt", "alpha"}, {"../escape.txt", "out"}, {"c.txt", "charlie"}});
  fs::create_directories(Native("C:\\out"));

  for (const char* archive : {"C:\\crc.zip"}) {
    SCOPED_TRACE(archive);
    fs::remove_all(Native("C:\\out"));
    fs::create_directories(Native("C:\\out"));
    const common::Failure expected = EngineFailure(archive, 2, "C:\\out");
    fs::remove_all(Native("C:\\out"));
    fs::create_directories(Native("C:\\out"));
    EXPECT_NE(expected.number(), 0);

    const Texts boxes = Run(archive, "C:\\out\\");
    EXPECT_EQ(boxes, (Texts{kFirstError, SecondError(expected.number(), expected.description())}));
    EXPECT_EQ(FilesUnder(Native("C:\\out")), Texts{"a.txt"});
    EXPECT_FALSE(fs::exists(Native("C:\\escape.txt")));
    EXPECT_TRUE(Form1::Get().isVisible());

    fs::remove(Native("C:\\out\\a.txt"));
    EXPECT_EQ(Run(archive, "C:\\out\\").size(), 2u);
    EXPECT_EQ(FilesUnder(Native("C:\\out")), Texts{"a.txt"});
  }
  EXPECT_EQ(EngineFailure("C:\\crc.zip", 2, "C:\\out").number(), common::kBadEntryData);

  // A ".." part is dropped, as other tools drop it: the run goes on, inside the destination.
  fs::remove_all(Native("C:\\out"));
  fs::create_directories(Native("C:\\out"));
  EXPECT_EQ(Run("C:\\unsafe.zip", "C:\\out\\"), Texts{kComplete});
  EXPECT_EQ(FilesUnder(Native("C:\\out")), (Texts{"a.txt", "c.txt", "escape.txt"}));
  EXPECT_FALSE(fs::exists(Native("C:\\escape.txt")));
}

// Counts and indexes past 16 bits: every entry is extracted.
TEST_F(ExtractionRunTest, ArchivesOf32768EntriesExtractCompletely) {
  const auto made = testing_support::RunPython(
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "    for i in range(32768): z.writestr('f%05d' % i, b'')\n",
      testing_support::ShellQuote(Native("C:\\many.zip").string()));
  ASSERT_EQ(made.exit_code, 0) << made.output;
  fs::create_directories(Native("C:\\out"));
  EXPECT_EQ(Run("C:\\many.zip", "C:\\out"), Texts{kComplete});
  const Texts files = FilesUnder(Native("C:\\out"));
  ASSERT_EQ(files.size(), 32768u);
  EXPECT_EQ(files.front(), "f00000");
  EXPECT_EQ(files.back(), "f32767");
}

// Open, Yes, Form1, create a directory, extract: the whole road through the
// main window, then a second open brings the same Form1 back.
TEST_F(ExtractionRunTest, OpenThenExtractThroughTheMainWindow) {
  MakeZip(Native("D:\\tree.zip"), kTree);
  TeskForm& main = TeskForm::Get();
  main.Show();
  ui::ScriptedDialogs dialogs;
  dialogs.AnswerFile(NativeText("D:\\tree.zip"));
  dialogs.AnswerMessage(ui::kYes);
  main.Command1().click();
  ASSERT_TRUE(Form1::Exists());
  Form1& form = Form1::Get();
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.Text1().text(), "C:\\");

  dialogs.AnswerInput("unzipped");
  form.Command3().click();
  ASSERT_EQ(form.Text1().text(), "C:\\unzipped");
  form.Check1().setChecked(true);
  dialogs.AnswerMessage(ui::kOk);
  form.Command1().click();
  EXPECT_EQ(FilesUnder(Native("C:\\unzipped")), (Texts{"deep.txt", "readme.txt", "top.txt"}));
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form1_test_support::ActiveWindow(), &main);

  dialogs.AnswerFile(NativeText("D:\\tree.zip"));
  dialogs.AnswerMessage(ui::kYes);
  main.Command1().click();
  EXPECT_EQ(&Form1::Get(), &form);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.Text1().text(), "C:\\unzipped");
  EXPECT_EQ(form.Dir1().Path(), "C:\\unzipped");
  EXPECT_TRUE(form.Check1().isChecked());
  EXPECT_EQ(Boxes(dialogs), (Texts{kOpenDialog, "Proceed?: Unzip the file?",
                                   "Enter directory name: Enter directory name to add to selected path:",
                                   kComplete, kOpenDialog,
                                   "Proceed?: Unzip the file?"}));
  EXPECT_EQ(dialogs.unscripted(), 0);
}

// An encrypted archive asks for its password once, in a masked box naming
// the first entry; Cancel ends the run in its trap with nothing written.
TEST_F(ExtractionRunTest, EncryptedArchiveAsksOnceForItsPassword) {
  MakeEncrypted();
  const std::string asked = "Password: The entry \"docs\\a.txt\" is encrypted.\nEnter its password:";
  EXPECT_EQ(Run("C:\\secret.zip", "C:\\out", false, {std::nullopt}),
            (Texts{asked, kFirstError,
                   SecondError(common::kPasswordNeeded,
                               "The entry \"docs/a.txt\" needs a password, and none was given.")}));
  EXPECT_TRUE(FilesUnder(Native("C:\\out")).empty());
  EXPECT_TRUE(Form1::Get().isVisible());

  EXPECT_EQ(Run("C:\\secret.zip", "C:\\out", false, {QString("wrong")}),
            (Texts{asked, kFirstError,
                   SecondError(common::kWrongPassword, "The password for \"docs/a.txt\" is wrong.")}));
  EXPECT_TRUE(FilesUnder(Native("C:\\out")).empty());

  EXPECT_EQ(Run("C:\\secret.zip", "C:\\out", false, {QString("PASS")}), (Texts{asked, kComplete}));
  EXPECT_EQ(FilesUnder(Native("C:\\out")), (Texts{"docs/a.txt", "docs/b.txt", "top.txt"}));
  EXPECT_EQ(testing_support::ReadFile(Native("C:\\out\\docs\\b.txt")), "bravo");
  // A run of its own asks again.
  EXPECT_EQ(Run("C:\\secret.zip", "C:\\out", false, {QString("PASS")}), (Texts{asked, kComplete}));
}

// The password box as Qt shows it: masked, naming the entry; what is typed
// opens every entry, under WinZip's AES and under PKWARE's strong encryption.
TEST_F(ExtractionRunTest, PasswordThroughTheRealBox) {
  MakeEncrypted();
  ui::Dialogs* previous = ui::Dialogs::Install(nullptr);
  for (const char* archive : {"C:\\secret.zip", "C:\\strong.zip"}) {
    SCOPED_TRACE(archive);
    Form1& form = ShownForm1();  // a finished run hid it
    fs::remove_all(Native("C:\\out"));
    fs::create_directories(Native("C:\\out"));
    form.Text1().setText("C:\\out");
    TeskForm::Get().Text1().setText(archive);
    QString title, label, complete;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    AnswerPasswordBox(complete, [&](QInputDialog* box) {
      title = box->windowTitle();
      label = box->labelText();
      echo = box->findChild<QLineEdit*>()->echoMode();
    });
    form.Command1().click();
    EXPECT_EQ(title, "Password");
    EXPECT_EQ(label, "The entry \"docs\\a.txt\" is encrypted.\nEnter its password:");
    EXPECT_EQ(echo, QLineEdit::Password);
    EXPECT_EQ(complete, "Extraction complete");
    EXPECT_EQ(FilesUnder(Native("C:\\out")), (Texts{"docs/a.txt", "docs/b.txt", "top.txt"}));
    EXPECT_EQ(testing_support::ReadFile(Native("C:\\out\\top.txt")), "top");
  }
  ui::Dialogs::Install(previous);
}

// A large encrypted entry is extracted off the GUI thread; its password box
// still shows on the GUI thread, as a real modal box the user types into.
TEST_F(ExtractionRunTest, PasswordOfALargeEntryThroughTheRealBox) {
  std::string large;
  for (int line = 0; large.size() < (3u << 20); ++line) large += "line " + std::to_string(line) + " of the large entry\n";
  testing_support::WriteFile(Native("C:\\src\\large.txt"), large);
  const auto made = testing_support::Run("7zz a -tzip -pPASS -mem=AES256 ../large.zip large.txt", Native("C:\\src"));
  ASSERT_EQ(made.exit_code, 0) << made.output;
  fs::create_directories(Native("C:\\out"));
  ui::Dialogs* previous = ui::Dialogs::Install(nullptr);
  Form1& form = ShownForm1();
  form.Text1().setText("C:\\out");
  TeskForm::Get().Text1().setText("C:\\large.zip");
  QString label, complete;
  AnswerPasswordBox(complete, [&](QInputDialog* box) {
    label = box->labelText();
    EXPECT_EQ(box->thread(), QApplication::instance()->thread());
  });
  form.Command1().click();
  EXPECT_EQ(label, "The entry \"large.txt\" is encrypted.\nEnter its password:");
  EXPECT_EQ(complete, "Extraction complete");
  EXPECT_EQ(testing_support::ReadFile(Native("C:\\out\\large.txt")), large);
  ui::Dialogs::Install(previous);
}

// The run's boxes as Qt shows them: no icon, and the second error box under
// the program's own title.
TEST_F(ExtractionRunTest, MessagesThroughTheRealBoxes) {
  MakeZip(Native("C:\\one.zip"), {{"one.txt", "1"}});
  testing_support::WriteFile(Native("C:\\bad.zip"), "no archive");
  fs::create_directories(Native("C:\\out"));
  ui::Dialogs* previous = ui::Dialogs::Install(nullptr);
  Form1& form = ShownForm1();
  form.Text1().setText("C:\\out");

  struct Seen {
    QString title, text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
  };
  std::vector<Seen> seen;
  std::function<void(int)> answer = [&](int left) {
    window_test_support::WhenModal<QMessageBox>([&, left](QMessageBox* box) {
      seen.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
      if (left > 1) answer(left - 1);
      box->button(QMessageBox::Ok)->click();
    });
  };

  TeskForm::Get().Text1().setText("C:\\bad.zip");
  answer(2);
  form.Command1().click();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].title, "Attention!");
  EXPECT_EQ(seen[0].text, "Error : An error has occurred.");
  EXPECT_EQ(seen[1].title, "Tarvo");
  EXPECT_EQ(seen[1].text, "Error : 1001 : The archive C:\\bad.zip cannot be read. This is not a readable ZIP archive: "
                          "it is too short");
  EXPECT_TRUE(form.isVisible());

  TeskForm::Get().Text1().setText("C:\\one.zip");
  answer(1);
  form.Command1().click();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].title, "Attention!");
  EXPECT_EQ(seen[2].text, "Extraction complete");
  for (const Seen& box : seen) {
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
  }
  EXPECT_EQ(testing_support::ReadFile(Native("C:\\out\\one.txt")), "1");
  EXPECT_FALSE(form.isVisible());
  ui::Dialogs::Install(previous);
}

}  // namespace
