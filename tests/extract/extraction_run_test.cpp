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
using form1_test_support::kComplete;
using form1_test_support::Boxes;
using form1_test_support::FilesUnder;
using form1_test_support::MakeZip;
using main_window::TeskForm;
using Texts = std::vector<std::string>;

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
    const std::string script = std::string(testing_support::ScriptsDir()) + "/strong_encrypted.py";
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

// Changes the stored archive `native` in place with python: `script` sees
// its bytes as `data` (a bytearray) and the helpers `local(name)` and
// `central(name)`, the offsets of that entry's two headers.
void Patch(const fs::path& native, const std::string& script) {
  const auto patched = testing_support::RunPython(
      "import sys, struct\n"
      "p = sys.argv[1]\n"
      "data = bytearray(open(p, 'rb').read())\n"
      "def header(signature, name_at, size_at, name):\n"
      "    at = data.find(signature)\n"
      "    while data[at+name_at:at+name_at+struct.unpack('<H', data[at+size_at:at+size_at+2])[0]] != name.encode():\n"
      "        at = data.find(signature, at + 1)\n"
      "    return at\n"
      "def local(name): return header(b'PK\\x03\\x04', 30, 26, name)\n"
      "def central(name): return header(b'PK\\x01\\x02', 46, 28, name)\n" +
          script + "open(p, 'wb').write(data)\n",
      testing_support::ShellQuote(native.string()));
  ASSERT_EQ(patched.exit_code, 0) << patched.output;
}

// A damaged entry, or one whose method cannot be read, is skipped: nothing is
// written under its name and the walk goes on, so every intact entry is on
// disk. The run then ends in its trap, naming how many of how many, the
// first few, and the first one's reason; pressing again does the same.
TEST_F(ExtractionRunTest, DamagedEntriesAreSkippedAndTheRunEndsInItsTrap) {
  // Thirty deflated files made by zip, one byte flipped inside d/f10.txt.
  Texts all;
  for (int i = 1; i <= 30; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "d/f%02d.txt", i);
    std::string text;
    for (int line = 0; line < 80; ++line) text += std::string(name) + " line " + std::to_string(line * i) + "\n";
    testing_support::WriteFile(Native("C:\\src\\" + common::ToBackslashes(name)), text);
    all.push_back(name);
  }
  std::string listed;
  for (const std::string& name : all) listed += " " + name;
  const auto zipped = testing_support::Run("zip -q ../thirty.zip" + listed, Native("C:\\src"));
  ASSERT_EQ(zipped.exit_code, 0) << zipped.output;
  Patch(Native("C:\\thirty.zip"),
        "h = local('d/f10.txt')\n"
        "start = h + 30 + struct.unpack('<H', data[h+26:h+28])[0] + struct.unpack('<H', data[h+28:h+30])[0]\n"
        "data[start + struct.unpack('<I', data[h+18:h+22])[0] // 2] ^= 0x55\n");
  Texts intact = all;
  intact.erase(intact.begin() + 9);

  // Nine stored entries: six with data changed behind their CRC, one of a
  // method nobody reads (97, in both headers).
  std::vector<std::pair<std::string, std::string>> nine;
  for (int i = 1; i <= 9; ++i) nine.push_back({"n" + std::to_string(i) + ".txt", "data-n" + std::to_string(i)});
  MakeZip(Native("C:\\nine.zip"), nine);
  Patch(Native("C:\\nine.zip"),
        "for n in (2, 3, 4, 6, 7, 8):\n"
        "    at = data.index(b'data-n%d' % n)\n"
        "    data[at:at+4] = b'DATA'\n"
        "data[local('n9.txt')+8:local('n9.txt')+10] = struct.pack('<H', 97)\n"
        "data[central('n9.txt')+10:central('n9.txt')+12] = struct.pack('<H', 97)\n");

  const struct {
    const char* archive;
    Texts files;
    int failing;  // the first entry skipped, from 1
    std::string said;
  } cases[] = {
      {"C:\\thirty.zip", intact, 10, "1 of 30 entries is damaged and was not extracted: d/f10.txt. "},
      {"C:\\nine.zip", {"n1.txt", "n5.txt"}, 2,
       "7 of 9 entries could not be read and were not extracted: n2.txt, n3.txt, n4.txt, n6.txt, n7.txt "
       "and 2 more. "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    fs::remove_all(Native("C:\\out"));
    fs::create_directories(Native("C:\\out"));
    const common::Failure first = EngineFailure(c.archive, c.failing, "C:\\out");
    EXPECT_TRUE(FilesUnder(Native("C:\\out")).empty());
    for (int press = 0; press < 2; ++press) {
      EXPECT_EQ(Run(c.archive, "C:\\out\\"),
                (Texts{kFirstError, SecondError(first.number(), c.said + first.description())}));
      EXPECT_EQ(FilesUnder(Native("C:\\out")), c.files);
      EXPECT_TRUE(Form1::Get().isVisible());
    }
  }
  EXPECT_EQ(EngineFailure("C:\\thirty.zip", 10, "C:\\out").number(), common::kBadEntryData);
  EXPECT_EQ(EngineFailure("C:\\nine.zip", 9, "C:\\out").number(), common::kUnsupportedMethod);
  EXPECT_EQ(testing_support::ReadFile(Native("C:\\out\\n5.txt")), "data-n5");
}

// Where the central directory and the local header disagree, the message
// says so, rather than blaming the data or a right password; the entry is
// skipped like any damaged one, and no password is asked for it.
TEST_F(ExtractionRunTest, HeadersThatDisagreeAreNamedAsTheCause) {
  const std::vector<std::pair<std::string, std::string>> three = {{"a.txt", "alpha"}, {"b.txt", "bravo"}, {"c.txt", "charlie"}};
  MakeZip(Native("C:\\crc.zip"), three);
  Patch(Native("C:\\crc.zip"), "data[central('b.txt')+16:central('b.txt')+20] = struct.pack('<I', 0x12345678)\n");
  MakeZip(Native("C:\\method.zip"), three);
  Patch(Native("C:\\method.zip"), "data[central('b.txt')+10:central('b.txt')+12] = struct.pack('<H', 1)\n");
  testing_support::WriteFile(Native("C:\\src\\a.txt"), "alpha");
  testing_support::WriteFile(Native("C:\\src\\b.txt"), "secret bravo");
  testing_support::WriteFile(Native("C:\\src\\c.txt"), "charlie");
  for (const char* add : {"7zz a -tzip -mx=0 ../locked.zip a.txt", "7zz a -tzip -mx=0 -pPASS -mem=ZipCrypto ../locked.zip b.txt",
                          "7zz a -tzip -mx=0 ../locked.zip c.txt"}) {
    const auto made = testing_support::Run(add, Native("C:\\src"));
    ASSERT_EQ(made.exit_code, 0) << made.output;
  }
  Patch(Native("C:\\locked.zip"), "data[central('b.txt')+16:central('b.txt')+20] = struct.pack('<I', 0x12345678)\n");
  const std::string said = "1 of 3 entries is damaged and was not extracted: b.txt. The archive is damaged: its central "
                           "directory and the local header of \"b.txt\" disagree on ";
  const struct {
    const char* archive;
    std::string on;
  } cases[] = {
      {"C:\\crc.zip", "the CRC (0x12345678 in the central directory, 0x099bb889 in the local header)."},
      {"C:\\method.zip", "the compression method (1 in the central directory, 0 in the local header)."},
      {"C:\\locked.zip", "the CRC (0x12345678 in the central directory, 0xa53eeb74 in the local header)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    fs::remove_all(Native("C:\\out"));
    fs::create_directories(Native("C:\\out"));
    EXPECT_EQ(Run(c.archive, "C:\\out"), (Texts{kFirstError, SecondError(common::kDamagedArchive, said + c.on)}));
    EXPECT_EQ(FilesUnder(Native("C:\\out")), (Texts{"a.txt", "c.txt"}));
  }
}

// A failure of the destination, not of the entry, still ends the run at that
// entry: what came before stays, nothing after it is tried.
TEST_F(ExtractionRunTest, DestinationFailureEndsTheRunAtItsEntry) {
  MakeZip(Native("C:\\blocked.zip"), {{"a.txt", "alpha"}, {"blocker/b.txt", "bravo"}, {"c.txt", "charlie"}});
  fs::create_directories(Native("C:\\out"));
  testing_support::WriteFile(Native("C:\\out\\blocker"), "a file where a directory should go");
  const common::Failure expected = EngineFailure("C:\\blocked.zip", 2, "C:\\out");
  EXPECT_FALSE(engine::FailsOneEntry(expected.number()));
  fs::remove(Native("C:\\out\\a.txt"));
  EXPECT_EQ(Run("C:\\blocked.zip", "C:\\out"), (Texts{kFirstError, SecondError(expected.number(), expected.description())}));
  EXPECT_EQ(FilesUnder(Native("C:\\out")), (Texts{"a.txt", "blocker"}));
  EXPECT_TRUE(Form1::Get().isVisible());
}

// A ".." part is dropped, as other tools drop it: the run goes on, inside the
// destination. A name of which nothing is left takes the archive's name, as
// an empty one does; a directory of which nothing is left is the destination.
TEST_F(ExtractionRunTest, NamesThatLeadOutOrLeaveNothingStayInside) {
  MakeZip(Native("C:\\unsafe.zip"), {{"a.txt", "alpha"}, {"../escape.txt", "out"}, {"c.txt", "charlie"}});
  MakeZip(Native("C:\\odd.zip"), {{"..", "dots"}, {"C:", "drive"}, {"keep.txt", "kept"}, {"./", ""}, {"/", "slash"}});
  const struct {
    const char* archive;
    Texts files;
  } cases[] = {
      {"C:\\unsafe.zip", {"a.txt", "c.txt", "escape.txt"}},
      {"C:\\odd.zip", {"keep.txt", "odd", "odd (2)", "odd (3)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    fs::remove_all(Native("C:\\out"));
    fs::create_directories(Native("C:\\out"));
    EXPECT_EQ(Run(c.archive, "C:\\out\\"), Texts{kComplete});
    EXPECT_EQ(FilesUnder(Native("C:\\out")), c.files);
    EXPECT_FALSE(fs::exists(Native("C:\\escape.txt")));
  }
  EXPECT_EQ(testing_support::ReadFile(Native("C:\\out\\odd")), "dots");
  EXPECT_EQ(testing_support::ReadFile(Native("C:\\out\\odd (2)")), "drive");
  EXPECT_EQ(testing_support::ReadFile(Native("C:\\out\\odd (3)")), "slash");
}

// No entry of a run replaces a file another entry of the same run wrote: it
// takes the next free numbered name. Files there before the run are still
// overwritten, as setting 10 says, and a numbered name never takes one.
TEST_F(ExtractionRunTest, EntriesOfOneRunNeverOverwriteEachOther) {
  MakeZip(Native("C:\\same.zip"), {{"a/same.txt", "from a"}, {"b/same.txt", "from b"}, {"c/same.txt", "from c"}});
  MakeZip(Native("C:\\controls.zip"), {{std::string("PK\x06\x06"), "six"}, {std::string("PK\x06\x07"), "seven"}});
  MakeZip(Native("C:\\twice.zip"), {{"dup.txt", "first"}, {"dup.txt", "second"}, {".hidden", "h1"}, {"x/.hidden", "h2"}});
  const struct {
    const char* archive;
    bool drop;
    std::vector<std::pair<std::string, std::string>> before;  // files there before the run
    std::vector<std::pair<std::string, std::string>> after;
  } cases[] = {
      {"C:\\same.zip", true, {},
       {{"same (2).txt", "from b"}, {"same (3).txt", "from c"}, {"same.txt", "from a"}}},
      {"C:\\same.zip", true, {{"same.txt", "old"}, {"same (2).txt", "kept"}},
       {{"same (2).txt", "kept"}, {"same (3).txt", "from b"}, {"same (4).txt", "from c"}, {"same.txt", "from a"}}},
      {"C:\\same.zip", false, {}, {{"a/same.txt", "from a"}, {"b/same.txt", "from b"}, {"c/same.txt", "from c"}}},
      {"C:\\controls.zip", false, {}, {{"PK__", "six"}, {"PK__ (2)", "seven"}}},
      {"C:\\twice.zip", true, {}, {{".hidden", "h1"}, {".hidden (2)", "h2"}, {"dup (2).txt", "second"}, {"dup.txt", "first"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    fs::remove_all(Native("C:\\out"));
    fs::create_directories(Native("C:\\out"));
    for (const auto& [name, text] : c.before) testing_support::WriteFile(Native("C:\\out") / name, text);
    EXPECT_EQ(Run(c.archive, "C:\\out", c.drop), Texts{kComplete});
    Texts names;
    for (const auto& [name, text] : c.after) {
      names.push_back(name);
      EXPECT_EQ(testing_support::ReadFile(Native("C:\\out") / name), text) << name;
    }
    EXPECT_EQ(FilesUnder(Native("C:\\out")), names);
  }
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
// the first entry; a wrong one asks again, saying so, and Cancel stops the
// run as the user's stop does: one box, nothing written, no error.
TEST_F(ExtractionRunTest, EncryptedArchiveAsksForItsPasswordUntilRightOrCancelled) {
  MakeEncrypted();
  const std::string asked = "Password: The entry \"docs\\a.txt\" is encrypted.\nEnter its password:";
  const std::string again =
      "Password: The last password was wrong.\nThe entry \"docs\\a.txt\" is encrypted.\nEnter its password:";
  const std::string stopped = "Attention!: The extraction was stopped. 0 of 3 entries were extracted.";
  const struct {
    std::vector<std::optional<QString>> answers;
    Texts boxes;
  } cases[] = {
      {{std::nullopt}, {asked, stopped}},
      {{QString("wrong"), QString("also wrong"), std::nullopt}, {asked, again, again, stopped}},
      {{QString("wrong"), QString("PASS")}, {asked, again, kComplete}},
      // A run of its own asks again.
      {{QString("PASS")}, {asked, kComplete}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.boxes.size());
    fs::remove_all(Native("C:\\out"));
    fs::create_directories(Native("C:\\out"));
    EXPECT_EQ(Run("C:\\secret.zip", "C:\\out", false, c.answers), c.boxes);
    const bool complete = c.boxes.back() == kComplete;
    const Texts files = complete ? Texts{"docs/a.txt", "docs/b.txt", "top.txt"} : Texts{};
    EXPECT_EQ(FilesUnder(Native("C:\\out")), files);
    EXPECT_EQ(Form1::Get().isVisible(), !complete);
  }
  EXPECT_EQ(testing_support::ReadFile(Native("C:\\out\\docs\\b.txt")), "bravo");
}

// Entries under different passwords and ciphers: each password asked is
// tried first on the next entries, so a ZipCrypto entry after an AES one
// under the same password asks nothing, and an entry under another password
// asks for it; the unencrypted entry after them is reached.
TEST_F(ExtractionRunTest, EntriesUnderSeveralPasswordsAreEachReached) {
  testing_support::WriteFile(Native("C:\\src\\aes.txt"), "aes one");
  testing_support::WriteFile(Native("C:\\src\\crypto.txt"), "zipcrypto one");
  testing_support::WriteFile(Native("C:\\src\\other.txt"), "aes two");
  testing_support::WriteFile(Native("C:\\src\\plain.txt"), "plain");
  for (const char* add : {"7zz a -tzip -pone -mem=AES256 ../mixed.zip aes.txt",
                          "7zz a -tzip -pone -mem=ZipCrypto ../mixed.zip crypto.txt",
                          "7zz a -tzip -ptwo -mem=AES256 ../mixed.zip other.txt",
                          "7zz a -tzip ../mixed.zip plain.txt"}) {
    const auto made = testing_support::Run(add, Native("C:\\src"));
    ASSERT_EQ(made.exit_code, 0) << made.output;
  }
  fs::create_directories(Native("C:\\out"));
  EXPECT_EQ(Run("C:\\mixed.zip", "C:\\out", false, {QString("one"), QString("one"), QString("two")}),
            (Texts{"Password: The entry \"aes.txt\" is encrypted.\nEnter its password:",
                   "Password: The entry \"other.txt\" is encrypted.\nEnter its password:",
                   "Password: The last password was wrong.\nThe entry \"other.txt\" is encrypted.\nEnter its password:",
                   kComplete}));
  EXPECT_EQ(FilesUnder(Native("C:\\out")), (Texts{"aes.txt", "crypto.txt", "other.txt", "plain.txt"}));
  EXPECT_EQ(testing_support::ReadFile(Native("C:\\out\\other.txt")), "aes two");
  EXPECT_EQ(testing_support::ReadFile(Native("C:\\out\\crypto.txt")), "zipcrypto one");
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

  // A damaged entry skipped: the same two boxes, naming it, after the intact ones are out.
  MakeZip(Native("C:\\crc.zip"), {{"a.txt", "alpha"}, {"b.txt", "bravo"}, {"c.txt", "charlie"}});
  Patch(Native("C:\\crc.zip"), "at = data.index(b'bravo')\ndata[at:at+5] = b'BRAVO'\n");
  form.Show();
  TeskForm::Get().Text1().setText("C:\\crc.zip");
  answer(2);
  form.Command1().click();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[3].title, "Attention!");
  EXPECT_EQ(seen[3].text, "Error : An error has occurred.");
  EXPECT_EQ(seen[4].title, "Tarvo");
  EXPECT_EQ(seen[4].text, "Error : 1004 : 1 of 3 entries is damaged and was not extracted: b.txt. "
                          "The entry \"b.txt\" is damaged: its CRC does not match.");
  EXPECT_EQ(seen[4].icon, QMessageBox::NoIcon);
  EXPECT_EQ(FilesUnder(Native("C:\\out")), (Texts{"a.txt", "c.txt", "one.txt"}));
  EXPECT_TRUE(form.isVisible());
  ui::Dialogs::Install(previous);
}

// A wrong password in the real box asks again, the box saying so; Cancel
// there stops the run with the one real box of a stop, no error.
TEST_F(ExtractionRunTest, WrongPasswordThenCancelThroughTheRealBoxes) {
  MakeEncrypted();
  ui::Dialogs* previous = ui::Dialogs::Install(nullptr);
  Form1& form = ShownForm1();
  form.Text1().setText("C:\\out");
  TeskForm::Get().Text1().setText("C:\\secret.zip");
  QString first, second, stopped_title, stopped;
  QMessageBox::Icon icon = QMessageBox::Warning;
  window_test_support::WhenModal<QInputDialog>([&](QInputDialog* box) {
    first = box->labelText();
    window_test_support::WhenModal<QInputDialog>([&](QInputDialog* again) {
      second = again->labelText();
      window_test_support::WhenModal<QMessageBox>([&](QMessageBox* done) {
        stopped_title = done->windowTitle();
        stopped = done->text();
        icon = done->icon();
        done->button(QMessageBox::Ok)->click();
      });
      again->reject();
    });
    box->findChild<QLineEdit*>()->setText("wrong");
    box->accept();
  });
  form.Command1().click();
  EXPECT_EQ(first, "The entry \"docs\\a.txt\" is encrypted.\nEnter its password:");
  EXPECT_EQ(second, "The last password was wrong.\nThe entry \"docs\\a.txt\" is encrypted.\nEnter its password:");
  EXPECT_EQ(stopped_title, "Attention!");
  EXPECT_EQ(stopped, "The extraction was stopped. 0 of 3 entries were extracted.");
  EXPECT_EQ(icon, QMessageBox::NoIcon);
  EXPECT_TRUE(FilesUnder(Native("C:\\out")).empty());
  EXPECT_TRUE(form.isVisible());
  ui::Dialogs::Install(previous);
}

}  // namespace
