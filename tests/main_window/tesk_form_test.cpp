#include "main_window/tesk_form.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <algorithm>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "engine/unzip_control.h"
#include "tests/support/temp_drives.h"
#include "tests/support/tools.h"
#include "tests/ui/drop_test_support.h"
#include "tests/ui/window_test_support.h"
#include "ui/program.h"
#include "ui/scripted_dialogs.h"
#include "ui/twips.h"

namespace {

namespace fs = std::filesystem;
using main_window::TeskForm;
using testing_support::RunPython;
using testing_support::ShellQuote;
using Shown = ui::ScriptedDialogs::Shown;

// Writes a ZIP archive with python's zipfile: each entry is (name, size), its
// bytes stored as they are, dated 2021-03-04 05:06:08.
void MakeZip(const fs::path& native, const std::vector<std::pair<std::string, int>>& entries) {
  std::string args = ShellQuote(native.string());
  for (const auto& [name, size] : entries) args += " " + ShellQuote(name) + " " + std::to_string(size);
  const auto result = RunPython(
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "    a = sys.argv[2:]\n"
      "    for i in range(0, len(a), 2):\n"
      "        z.writestr(zipfile.ZipInfo(a[i], (2021, 3, 4, 5, 6, 8)), b'x' * int(a[i + 1]))\n",
      args);
  ASSERT_EQ(result.exit_code, 0) << result.output;
}

// Calls `changed` whenever the window's pointer changes.
class PointerWatch : public QObject {
 public:
  PointerWatch(QWidget& window, std::function<void()> changed)
      : window_(window), changed_(std::move(changed)) {
    window_.installEventFilter(this);
  }
  ~PointerWatch() override { window_.removeEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::CursorChange) changed_();
    return false;
  }

 private:
  QWidget& window_;
  std::function<void()> changed_;
};

// Each row of the list as "name|packed|date|plain", top first.
std::vector<std::string> Rows(TeskForm& form) {
  // What the view shows once the event loop has run, as a user would see it.
  QCoreApplication::sendPostedEvents();
  std::vector<std::string> rows;
  const QAbstractItemModel* model = form.ListView1().model();
  for (int r = 0; r < model->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < 4; ++c) cells << model->index(r, c).data().toString();
    rows.push_back(cells.join('|').toStdString());
  }
  return rows;
}

// The date text the engine gives for the first entry of `archive`.
std::string EngineDate(const std::string& archive) {
  engine::UnzipControl unzip;
  unzip.setArchivePath(archive);
  unzip.setRequest(engine::kUnzipCount);
  unzip.setRequest(engine::kUnzipNext);
  return unzip.entryDate();
}

void PressEnter(QWidget* widget) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
}

class TeskFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_test_support::EnsureApplication();
    previous_end_ = ui::SetEndProgramAction([this] { ++ended_; });
  }
  void TearDown() override {
    ui::DestroyAllForms();
    ui::SetEndProgramAction(previous_end_);
  }

  QString Native(const std::string& windows) {
    return QString::fromStdString(drives_.Native(windows).string());
  }

  testing_support::TempDrives drives_;
  std::function<void()> previous_end_;
  int ended_ = 0;
};

// The layout, at the test screen's DPI.
TEST_F(TeskFormTest, Layout) {
  TeskForm& form = TeskForm::Get();
  const double dpi = ui::LogicalDpi();
  auto px = [dpi](int twips) { return static_cast<int>(std::lround(twips * dpi / 1440)); };
  const struct {
    QWidget* control;
    int left, top, width, height;
    const char* caption;
    const char* tooltip;
  } table[] = {
      {&form.Command1(), 120, 120, 2175, 495, "&Open a .ZIP file.",
       "Click here to view the items within a .Zip file or to extract files from a .Zip file."},
      {&form.Command4(), 2400, 120, 2175, 495, "&Create a .ZIP file",
       "Click here to create a .Zip file or add files to one."},
      {&form.Command5(), 4680, 120, 2175, 495, "&Instructions", nullptr},
      {&form.Command3(), 6960, 120, 2175, 495, "Clear &Form", "How to clear the screen"},
      {&form.Command2(), 9240, 120, 2055, 495, "E&xit", "Exit the program."},
      {&form.ListView1(), 120, 720, 11175, 6615, nullptr,
       "Shows the contents of an opened Zip file or the files which you have added to a Zip "
       "file."},
      {&form.Label1(), 120, 7440, 1575, 255, "File currently open:", ""},
      // After the label's end (its designed 1680 covered the colon).
      {&form.Text1(), 1800, 7440, 8295, 285, "", ""},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.control->metaObject()->className() + std::string(" ") +
                 (row.caption ? row.caption : ""));
    EXPECT_EQ(row.control->geometry(),
              QRect(px(row.left), px(row.top), px(row.width), px(row.height)));
    if (row.caption) {
      EXPECT_EQ(row.control->property("text").toString(), row.caption);
    }
    if (row.tooltip) {
      EXPECT_EQ(row.control->toolTip(), row.tooltip);
    } else {
      EXPECT_FALSE(row.control->toolTip().isEmpty());
    }
  }
  EXPECT_EQ(form.size(), QSize(px(11385), px(7800)));
  EXPECT_TRUE(form.windowTitle().contains("Tarvo"));
  EXPECT_TRUE(form.windowTitle().contains("1.0b"));
  EXPECT_FALSE(form.windowIcon().isNull());
  EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form.Text1().isReadOnly());
  EXPECT_LE(form.Label1().sizeHint().width(), form.Label1().width()) << "caption cut off";
  EXPECT_TRUE(form.Command1().isDefault());

  // Tab order, and Command1 first.
  const std::vector<QWidget*> order = {&form.Command1(), &form.Command4(), &form.Command5(),
                                       &form.Command3(), &form.Command2(), &form.ListView1(),
                                       &form.Text1()};
  // The list's own parts (header, viewport) take no Tab focus and are skipped.
  auto next_tab_stop = [](QWidget* w) {
    do w = w->nextInFocusChain(); while (!(w->focusPolicy() & Qt::TabFocus));
    return w;
  };
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    EXPECT_EQ(next_tab_stop(order[i]), order[i + 1]) << i;
  }
  form.Show();
  form.SetFocus();
  EXPECT_EQ(form.focusWidget(), &form.Command1());

  // Load: report view, four quarter-width columns.
  ui::ListView& list = form.ListView1();
  EXPECT_EQ(list.View(), ui::kReportView);
  EXPECT_TRUE(list.FullRowSelect());
  ASSERT_EQ(list.ColumnHeaders().Count(), 4);
  const char* titles[] = {"Filename/Dir", "Size (Compressed)", "Date", "Size (Normal)"};
  QCoreApplication::processEvents();
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(list.model()->headerData(c, Qt::Horizontal).toString(), titles[c]);
    if (c < 3) {
      EXPECT_EQ(list.columnWidth(c), ui::TwipsToPixels(list.Width() / 4));
    }
  }
  // The last column gives up the few pixels the list's frame takes, so the
  // empty list shows no horizontal scroll bar.
  const int quarter = ui::TwipsToPixels(list.Width() / 4);
  EXPECT_EQ(list.columnWidth(3), std::min(quarter, list.viewport()->width() - 3 * quarter));
  EXPECT_GT(list.columnWidth(3), quarter - 10);
  EXPECT_FALSE(list.horizontalScrollBar()->isVisible());
  EXPECT_EQ(list.ListItems().Count(), 0);
  EXPECT_TRUE(form.Text1().text().isEmpty());
}

// Every outcome of one open, each after an earlier listing that it must clear.
TEST_F(TeskFormTest, OpenOutcomes) {
  MakeZip(drives_.Native("C:\\three.zip"), {{"a.txt", 500}, {"b/c.txt", 0}, {"d.txt", 7}});
  MakeZip(drives_.Native("C:\\empty.zip"), {});
  testing_support::WriteFile(drives_.Native("C:\\bad.zip"), "this is no archive");
  // A self-extracting archive: a program stub in front of the ZIP.
  testing_support::WriteFile(drives_.Native("C:\\stub.bin"), std::string(3000, 'M'));
  MakeZip(drives_.Native("C:\\part.zip"), {{"in/exe.txt", 3}});
  ASSERT_EQ(testing_support::Run("cat stub.bin part.zip > self.exe", drives_.Root('C')).exit_code, 0);
  // Split over two files by zip -s, and the same without its first part.
  ASSERT_EQ(testing_support::Run("head -c 100000 /dev/urandom > r.bin && touch -d '2021-03-04 05:06:08' r.bin && "
                                 "zip -q -0 -s 64k split.zip r.bin && zip -q -0 -s 64k torn.zip r.bin && rm torn.z01",
                                 drives_.Root('C'))
                .exit_code,
            0);

  const std::string date = EngineDate("C:\\three.zip");
  ASSERT_NE(date.find("2021"), std::string::npos) << date;
  const std::vector<std::string> three = {"d.txt|7|" + date + "|7", "b\\c.txt|0|" + date + "|0",
                                          "a.txt|500|" + date + "|500"};
  const std::string problem = "There appears to be a problem with this zip file";

  const struct {
    const char* name;
    std::optional<std::string> chosen;  // nothing: the dialog is cancelled
    int answer;                          // to the box that follows the dialog, if any
    std::vector<std::string> rows;
    std::vector<std::string> messages;   // "title: text"
  } cases[] = {
      {"cancelled", std::nullopt, 0, {}, {}},
      {"not an archive", "C:\\bad.zip", ui::kOk, {}, {"Attention: " + problem}},
      {"missing file", "C:\\gone.zip", ui::kOk, {}, {"Attention: " + problem}},
      {"listed, yes", "C:\\three.zip", ui::kYes, three, {"Proceed?: Unzip the file?"}},
      {"listed, no", "C:\\three.zip", ui::kNo, three, {"Proceed?: Unzip the file?"}},
      {"empty archive", "C:\\empty.zip", ui::kYes, {}, {"Proceed?: Unzip the file?"}},
      {"self-extracting", "C:\\self.exe", ui::kNo, {"in\\exe.txt|3|" + date + "|3"},
       {"Proceed?: Unzip the file?"}},
      {"split", "C:\\split.zip", ui::kNo, {"r.bin|100000|" + date + "|100000"}, {"Proceed?: Unzip the file?"}},
      {"split, a part missing", "C:\\torn.zip", ui::kOk, {},
       {"Attention: " + problem,
        "Attention: This zip file is split over several files, and its part torn.z01 is missing. "
        "Put it beside the .zip file."}},
  };
  TeskForm& form = TeskForm::Get();
  form.Show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    form.ListView1().ListItems().Add(1, "left over");
    form.Text1().setText("C:\\earlier.zip");

    ui::ScriptedDialogs dialogs;
    dialogs.AnswerFile(c.chosen ? std::optional(Native(*c.chosen)) : std::nullopt);
    if (c.answer) dialogs.AnswerMessage(c.answer);
    for (std::size_t k = 1; k < c.messages.size(); ++k) dialogs.AnswerMessage(ui::kOk);
    std::vector<int> pointers;  // the pointer as each box shows
    dialogs.OnShow([&](const Shown&) { pointers.push_back(form.MousePointer()); });
    // Each pointer change with the rows listed by then: the hourglass goes on
    // before the first row and off after the last.
    std::vector<std::pair<int, int>> pointer_changes;
    PointerWatch watch(form, [&] {
      if (!pointer_changes.empty() && pointer_changes.back().first == form.MousePointer()) return;
      pointer_changes.emplace_back(form.MousePointer(), form.ListView1().ListItems().Count());
    });

    form.Command1().click();

    EXPECT_EQ(Rows(form), c.rows);
    EXPECT_EQ(form.Text1().text().toStdString(), c.chosen.value_or(""));
    ASSERT_GE(dialogs.shown().size(), 1u);
    const Shown& file = dialogs.shown()[0];
    EXPECT_EQ(file.kind, Shown::Kind::kFile);
    EXPECT_EQ(file.file.title, "Choose a .ZIP file to open:");
    EXPECT_EQ(file.file.filter, 1);
    std::vector<std::string> messages;
    for (std::size_t i = 1; i < dialogs.shown().size(); ++i) {
      const Shown& box = dialogs.shown()[i];
      messages.push_back((box.title + ": " + box.text).toStdString());
      EXPECT_EQ(box.buttons, box.title == "Proceed?" ? ui::Buttons::kYesNo : ui::Buttons::kOkOnly);
    }
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(dialogs.unscripted(), 0);
    // The hourglass shows during the walk only.
    EXPECT_EQ(pointers, std::vector<int>(dialogs.shown().size(), ui::kNormalPointer));
    const bool walked = std::find(c.messages.begin(), c.messages.end(),
                                  "Proceed?: Unzip the file?") != c.messages.end();
    if (!walked) {
      for (const auto& change : pointer_changes) EXPECT_EQ(change.first, ui::kNormalPointer);
    } else {
      const int listed = static_cast<int>(c.rows.size());
      EXPECT_EQ(pointer_changes, (std::vector<std::pair<int, int>>{{ui::kHourglass, 0},
                                                                    {ui::kNormalPointer, listed}}));
    }
    EXPECT_EQ(form.MousePointer(), ui::kNormalPointer);
  }
}

// Cut or blanked four ways: the entries recovered from a damaged archive are
// listed and the user told, in one box, before being asked to unzip. Where
// the end is gone, no count of the lost is made up: the box says the file is
// cut short; where the end record survives, the counts are exact. With
// nothing recovered, the open ends as for any unreadable file.
TEST_F(TeskFormTest, DamagedArchiveTellsWhatWasRecovered) {
  MakeZip(drives_.Native("C:\\three.zip"), {{"a.txt", 500}, {"b/c.txt", 0}, {"d.txt", 7}});
  const std::string date = EngineDate("C:\\three.zip");
  const std::string whole = testing_support::ReadFile(drives_.Native("C:\\three.zip"));
  const std::size_t central = whole.find("PK\x01\x02");
  const std::size_t d_data = whole.find("xxxxxxx", whole.find("d.txt"));
  testing_support::WriteFile(drives_.Native("C:\\no-end.zip"), whole.substr(0, central));
  testing_support::WriteFile(drives_.Native("C:\\cut.zip"), whole.substr(0, d_data + 3));
  testing_support::WriteFile(drives_.Native("C:\\hopeless.zip"), whole.substr(0, 200));
  const std::size_t end = whole.find("PK\x05\x06");
  testing_support::WriteFile(drives_.Native("C:\\blank.zip"),
                             whole.substr(0, central) + std::string(end - central, '\0') + whole.substr(end));
  const struct {
    const char* archive;
    std::vector<std::string> rows;
    std::vector<std::string> messages;
  } cases[] = {
      {"C:\\no-end.zip",
       {"d.txt|7|" + date + "|7", "b\\c.txt|0|" + date + "|0", "a.txt|500|" + date + "|500"},
       {"Attention: This zip file is cut short. 3 entries were recovered; any entries that followed them are missing.",
        "Proceed?: Unzip the file?"}},
      {"C:\\cut.zip",
       {"b\\c.txt|0|" + date + "|0", "a.txt|500|" + date + "|500"},
       {"Attention: This zip file is cut short. 2 entries were recovered and 1 entry was cut short or damaged; "
        "any entries that followed it are missing.",
        "Proceed?: Unzip the file?"}},
      {"C:\\blank.zip",
       {"d.txt|7|" + date + "|7", "b\\c.txt|0|" + date + "|0", "a.txt|500|" + date + "|500"},
       {"Attention: This zip file is damaged. 3 entries were recovered and 0 entries are lost.",
        "Proceed?: Unzip the file?"}},
      {"C:\\hopeless.zip", {}, {"Attention: There appears to be a problem with this zip file"}},
  };
  TeskForm& form = TeskForm::Get();
  form.Show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    ui::ScriptedDialogs dialogs;
    dialogs.AnswerFile(Native(c.archive));
    dialogs.AnswerMessage(ui::kOk);
    if (c.messages.size() > 1) dialogs.AnswerMessage(ui::kNo);
    form.Command1().click();
    EXPECT_EQ(Rows(form), c.rows);
    std::vector<std::string> messages;
    for (std::size_t i = 1; i < dialogs.shown().size(); ++i) {
      const Shown& box = dialogs.shown()[i];
      messages.push_back((box.title + ": " + box.text).toStdString());
      EXPECT_EQ(box.buttons, box.title == "Proceed?" ? ui::Buttons::kYesNo : ui::Buttons::kOkOnly);
    }
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(dialogs.unscripted(), 0);
  }
}

// What one open left: the rows, the status box and the boxes shown after the dialog.
struct OpenOutcome {
  std::vector<std::string> rows;
  std::string status;
  std::vector<std::string> boxes;  // "title: text"
  bool operator==(const OpenOutcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const OpenOutcome& o) {
  out << "status '" << o.status << "', rows:";
  for (const auto& r : o.rows) out << " [" << r << "]";
  out << ", boxes:";
  for (const auto& b : o.boxes) out << " [" << b << "]";
  return out;
}

// Runs `open` after leaving a row and a status behind; `answer` is for the box that follows, if any.
OpenOutcome OpenWith(TeskForm& form, ui::ScriptedDialogs& dialogs, std::optional<int> answer,
                     const std::function<void()>& open) {
  form.ListView1().ListItems().Add(1, "left over");
  form.Text1().setText("C:\\earlier.zip");
  const std::size_t before = dialogs.shown().size();
  if (answer) dialogs.AnswerMessage(*answer);
  open();
  OpenOutcome outcome{Rows(form), form.Text1().text().toStdString(), {}};
  for (std::size_t i = before; i < dialogs.shown().size(); ++i) {
    const Shown& box = dialogs.shown()[i];
    if (box.kind == Shown::Kind::kMessage) {
      outcome.boxes.push_back((box.title + ": " + box.text).toStdString());
    }
  }
  return outcome;
}

// A file handed over from outside (the command line, a drop) ends exactly as
// the same file chosen in the open dialog, whatever the file is; native paths
// come in relative or roundabout, and show in Windows form.
TEST_F(TeskFormTest, OpenFileEndsAsTheOpenDialogWould) {
  MakeZip(drives_.Native("C:\\three.zip"), {{"a.txt", 500}, {"b/c.txt", 0}, {"d.txt", 7}});
  fs::create_directory(drives_.Native("C:\\sub"));
  MakeZip(drives_.Native("C:\\sub\\one.zip"), {{"x.txt", 1}});
  testing_support::WriteFile(drives_.Native("C:\\bad.zip"), "this is no archive");
  testing_support::WriteFile(drives_.Native("C:\\stub.bin"), std::string(3000, 'M'));
  MakeZip(drives_.Native("C:\\part.zip"), {{"in/exe.txt", 3}});
  ASSERT_EQ(testing_support::Run("cat stub.bin part.zip > self.exe", drives_.Root('C')).exit_code, 0);
  // Split over two files by zip -s, and the same without its first part.
  ASSERT_EQ(testing_support::Run("head -c 100000 /dev/urandom > r.bin && touch -d '2021-03-04 05:06:08' r.bin && "
                                 "zip -q -0 -s 64k split.zip r.bin && zip -q -0 -s 64k torn.zip r.bin && rm torn.z01",
                                 drives_.Root('C'))
                .exit_code,
            0);
  const std::string date = EngineDate("C:\\three.zip");
  const std::string problem = "Attention: There appears to be a problem with this zip file";
  const std::string proceed = "Proceed?: Unzip the file?";

  // Relative paths are taken from the current directory, put back however the test ends.
  struct Restore {
    fs::path was = fs::current_path();
    ~Restore() { fs::current_path(was); }
  } restore;
  fs::current_path(drives_.Root('C') / "sub");
  const struct {
    const char* name;
    std::string given;  // as the command line or the drop hands it over
    OpenOutcome expected;
  } cases[] = {
      {"absolute", drives_.Native("C:\\three.zip").string(),
       {{"d.txt|7|" + date + "|7", "b\\c.txt|0|" + date + "|0", "a.txt|500|" + date + "|500"},
        "C:\\three.zip", {proceed}}},
      {"relative", "one.zip", {{"x.txt|1|" + date + "|1"}, "C:\\sub\\one.zip", {proceed}}},
      {"roundabout", "./../sub/one.zip", {{"x.txt|1|" + date + "|1"}, "C:\\sub\\one.zip", {proceed}}},
      {"self-extracting", "../self.exe", {{"in\\exe.txt|3|" + date + "|3"}, "C:\\self.exe", {proceed}}},
      {"not an archive", "../bad.zip", {{}, "C:\\bad.zip", {problem}}},
      {"missing", "../gone.zip", {{}, "C:\\gone.zip", {problem}}},
      {"on no drive", "/nonexistent-tarvo-dir/a.zip", {{}, "", {}}},
  };
  TeskForm& form = TeskForm::Get();
  form.Show();
  ui::ScriptedDialogs dialogs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString given = QString::fromStdString(c.given);
    const std::optional<int> answer =
        c.expected.boxes.empty() ? std::nullopt : std::optional<int>(ui::kOk);
    const OpenOutcome handed = OpenWith(form, dialogs, answer, [&] { form.OpenFile(given); });
    EXPECT_EQ(handed, c.expected);
    const QString chosen = QString::fromStdString(fs::absolute(c.given).string());
    const OpenOutcome picked = OpenWith(form, dialogs, answer, [&] {
      dialogs.AnswerFile(chosen);
      form.Command1().click();
    });
    EXPECT_EQ(handed, picked);
  }
  EXPECT_EQ(dialogs.unscripted(), 0);
}

// A file dropped anywhere on the window, over the list or the status box, is
// opened once the drop has ended; of several, the first. What is no local
// file is refused and changes nothing.
TEST_F(TeskFormTest, DroppedFileIsOpened) {
  MakeZip(drives_.Native("C:\\one.zip"), {{"x.txt", 1}});
  MakeZip(drives_.Native("C:\\two.zip"), {{"y.txt", 2}, {"z.txt", 3}});
  const QUrl one = QUrl::fromLocalFile(Native("C:\\one.zip"));
  const QUrl two = QUrl::fromLocalFile(Native("C:\\two.zip"));
  TeskForm& form = TeskForm::Get();
  form.Show();
  ui::ScriptedDialogs dialogs;

  const struct {
    const char* name;
    QWidget* over;
    QList<QUrl> urls;
    bool accepted;
    std::string status;
    int rows;
  } cases[] = {
      {"over the list", &form.ListView1(), {one}, true, "C:\\one.zip", 1},
      {"over the status box", &form.Text1(), {two}, true, "C:\\two.zip", 2},
      {"several: the first", &form.ListView1(), {two, one}, true, "C:\\two.zip", 2},
      {"a web address", &form.ListView1(), {QUrl("https://example.org/a.zip")}, false,
       "C:\\earlier.zip", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    form.ListView1().ListItems().Clear();
    form.ListView1().ListItems().Add(1, "left over");
    form.Text1().setText("C:\\earlier.zip");
    const std::size_t before = dialogs.shown().size();
    if (c.accepted) dialogs.AnswerMessage(ui::kNo);
    const auto result = window_test_support::DropUrls(*c.over, c.urls);
    // The drop itself has ended before any box of the open shows.
    EXPECT_EQ(dialogs.shown().size(), before);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(result.drag_accepted, c.accepted);
    EXPECT_EQ(result.drop_accepted, c.accepted);
    EXPECT_EQ(form.Text1().text().toStdString(), c.status);
    EXPECT_EQ(form.ListView1().ListItems().Count(), c.rows);
    ASSERT_EQ(dialogs.shown().size(), before + (c.accepted ? 1 : 0));
    if (c.accepted) {
      EXPECT_EQ(dialogs.shown().back().text, "Unzip the file?");
    }
  }
  EXPECT_EQ(dialogs.unscripted(), 0);
}

// Counts past 16 bits and sizes past 31 bits list in full.
TEST_F(TeskFormTest, LargeArchivesListCompletely) {
  const auto made = RunPython(
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "    for i in range(40000): z.writestr('f%05d' % i, b'')\n",
      ShellQuote(drives_.Native("C:\\many.zip").string()));
  ASSERT_EQ(made.exit_code, 0) << made.output;
  // One entry that claims 3 GiB, written by hand: its data is never read for a listing.
  const auto big = RunPython(
      "import struct, sys\n"
      "name = b'big.bin'\n"
      "plain, packed = 3 * 1024**3 + 5, 2\n"
      "extra = struct.pack('<HHQQ', 1, 16, plain, packed)\n"
      "local = struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 0, 8, 0, 0x21, 0,\n"
      "    0xFFFFFFFF, 0xFFFFFFFF, len(name), len(extra)) + name + extra + b'\\x03\\x00'\n"
      "central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 45, 45, 0, 8, 0, 0x21, 0,\n"
      "    0xFFFFFFFF, 0xFFFFFFFF, len(name), len(extra), 0, 0, 0, 0, 0) + name + extra\n"
      "eocd = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(central), len(local), 0)\n"
      "open(sys.argv[1], 'wb').write(local + central + eocd)\n",
      ShellQuote(drives_.Native("C:\\big.zip").string()));
  ASSERT_EQ(big.exit_code, 0) << big.output;

  TeskForm& form = TeskForm::Get();
  ui::ScriptedDialogs dialogs;
  dialogs.AnswerFile(Native("C:\\many.zip"));
  dialogs.AnswerMessage(ui::kNo);
  form.Command1().click();
  ui::ListView& list = form.ListView1();
  ASSERT_EQ(list.ListItems().Count(), 40000);
  EXPECT_EQ(list.ListItems().Item(1).Text(), "f39999");
  EXPECT_EQ(list.ListItems().Item(10001).Text(), "f29999");
  EXPECT_EQ(list.ListItems().Item(40000).Text(), "f00000");
  ASSERT_EQ(dialogs.shown().size(), 2u);  // still asked
  EXPECT_EQ(dialogs.shown()[1].text, "Unzip the file?");

  dialogs.AnswerFile(Native("C:\\big.zip"));
  dialogs.AnswerMessage(ui::kNo);
  form.Command1().click();
  ASSERT_EQ(list.ListItems().Count(), 1);
  EXPECT_EQ(list.ListItems().Item(1).SubItem(1), "2");
  EXPECT_EQ(list.ListItems().Item(1).SubItem(3), "3221225477");
}

TEST_F(TeskFormTest, EnterOpensUnlessAnotherButtonHasFocus) {
  MakeZip(drives_.Native("C:\\one.zip"), {{"x.txt", 1}});
  TeskForm& form = TeskForm::Get();
  form.Show();
  form.SetFocus();
  ui::ScriptedDialogs dialogs;
  for (QWidget* focus : {static_cast<QWidget*>(&form.ListView1()), static_cast<QWidget*>(&form.Text1())}) {
    dialogs.AnswerFile(Native("C:\\one.zip"));
    dialogs.AnswerMessage(ui::kNo);
    focus->setFocus();
    ASSERT_EQ(form.focusWidget(), focus);
    PressEnter(focus);
    EXPECT_EQ(form.ListView1().ListItems().Count(), 1);
    EXPECT_EQ(form.Text1().text(), "C:\\one.zip");
  }
  EXPECT_EQ(dialogs.shown().size(), 4u);

  // With "Clear Form" focused, Enter clears instead of opening.
  form.Command3().setFocus();
  PressEnter(&form.Command3());
  EXPECT_EQ(form.ListView1().ListItems().Count(), 0);
  EXPECT_TRUE(form.Text1().text().isEmpty());
  EXPECT_EQ(dialogs.shown().size(), 4u);
}

TEST_F(TeskFormTest, ClearAndExit) {
  TeskForm& form = TeskForm::Get();
  form.ListView1().ListItems().Add(1, "C:\\data\\*.*");
  form.Text1().setText("C:\\target.zip");
  form.Command3().click();
  EXPECT_EQ(form.ListView1().ListItems().Count(), 0);
  EXPECT_TRUE(form.Text1().text().isEmpty());
  EXPECT_EQ(form.ListView1().ColumnHeaders().Count(), 4);
  EXPECT_EQ(ended_, 0);
  form.Command2().click();
  EXPECT_EQ(ended_, 1);
}

// The whole open through Qt's own file dialog and message boxes.
TEST_F(TeskFormTest, OpenThroughTheRealDialogs) {
  MakeZip(drives_.Native("C:\\real.zip"), {{"dir/one.txt", 4}, {"two.txt", 2}});
  testing_support::WriteFile(drives_.Native("C:\\broken.zip"), "PK but not really");
  TeskForm& form = TeskForm::Get();
  form.Show();

  struct Seen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::Warning;
  };
  // The dialog takes the name as the user typed it, native or Windows form.
  auto open_with = [&](const QString& typed, QMessageBox::StandardButton press) {
    Seen seen;
    window_test_support::WhenModal<QFileDialog>([&](QFileDialog* dialog) {
      dialog->findChild<QLineEdit*>("fileNameEdit")->setText(typed);
      dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
    });
    window_test_support::WhenModal<QMessageBox>([&, press](QMessageBox* box) {
      seen = {box->windowTitle(), box->text(), box->icon()};
      box->button(press)->click();
    });
    form.Command1().click();
    return seen;
  };

  Seen question = open_with("C:\\real.zip", QMessageBox::No);
  EXPECT_EQ(question.title, "Proceed?");
  EXPECT_EQ(question.text, "Unzip the file?");
  EXPECT_EQ(question.icon, QMessageBox::NoIcon);
  EXPECT_EQ(form.Text1().text(), "C:\\real.zip");
  ASSERT_EQ(form.ListView1().ListItems().Count(), 2);
  EXPECT_EQ(form.ListView1().ListItems().Item(1).Text(), "two.txt");
  EXPECT_EQ(form.ListView1().ListItems().Item(2).Text(), "dir\\one.txt");

  // A damaged archive: the "Attention" box, then the question.
  const std::string whole = testing_support::ReadFile(drives_.Native("C:\\real.zip"));
  testing_support::WriteFile(drives_.Native("C:\\damaged.zip"), whole.substr(0, whole.find("PK\x05\x06")));
  Seen attention, asked;
  window_test_support::WhenModal<QFileDialog>([&](QFileDialog* dialog) {
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText("C:\\damaged.zip");
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
  });
  window_test_support::WhenModal<QMessageBox>([&](QMessageBox* box) {
    attention = {box->windowTitle(), box->text(), box->icon()};
    window_test_support::WhenModal<QMessageBox>([&](QMessageBox* next) {
      asked = {next->windowTitle(), next->text(), next->icon()};
      next->button(QMessageBox::No)->click();
    });
    box->button(QMessageBox::Ok)->click();
  });
  form.Command1().click();
  EXPECT_EQ(attention.title, "Attention");
  EXPECT_EQ(attention.text, "This zip file is damaged. 2 entries were recovered and 0 entries are lost.");
  EXPECT_EQ(asked.title, "Proceed?");
  EXPECT_EQ(asked.text, "Unzip the file?");
  ASSERT_EQ(form.ListView1().ListItems().Count(), 2);
  EXPECT_EQ(form.ListView1().ListItems().Item(2).Text(), "dir\\one.txt");

  Seen problem = open_with(Native("C:\\broken.zip"), QMessageBox::Ok);
  EXPECT_EQ(problem.title, "Attention");
  EXPECT_EQ(problem.text, "There appears to be a problem with this zip file");
  EXPECT_EQ(form.Text1().text(), "C:\\broken.zip");
  EXPECT_EQ(form.ListView1().ListItems().Count(), 0);
}

}  // namespace
