#include "main_window/tesk_form.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "common/drive_map.h"
#include "common/failure.h"
#include "extract/form1.h"
#include "instructions/form3.h"
#include "ui/app_icon.h"
#include "ui/busy_request.h"
#include "ui/dialogs.h"
#include "ui/dropped_file.h"
#include "ui/program.h"

namespace main_window {

void ShowDestinationWindow() { extract::Form1::Get().Show(); }

namespace {

// The last text made, given again while its value repeats.
class SharedText {
 public:
  const QString& Number(std::int64_t value) {
    if (!number_ || *number_ != value) {
      number_ = value;
      shown_ = QString::number(value);
    }
    return shown_;
  }
  const QString& Text(const std::string& value) {
    if (!text_ || *text_ != value) {
      text_ = value;
      shown_ = QString::fromStdString(value);
    }
    return shown_;
  }

 private:
  std::optional<std::int64_t> number_;
  std::optional<std::string> text_;
  QString shown_;
};

}  // namespace

TeskForm::TeskForm() : ui::Window("Tarvo 1.0b", 11385, 7800, ui::kNoMaxButton) {
  setWindowIcon(ui::AppIcon());

  command1_ = Place(new QPushButton("&Open a .ZIP file."), 120, 120, 2175, 495,
                    "Click here to view the items within a .Zip file or to extract files "
                    "from a .Zip file.");
  command4_ = Place(new QPushButton("&Create a .ZIP file"), 2400, 120, 2175, 495,
                    "Click here to create a .Zip file or add files to one.");
  command5_ = Place(new QPushButton("&Instructions"), 4680, 120, 2175, 495,
                    "Read how to use Tarvo: what each window does and how paths are kept.");
  command3_ = Place(new QPushButton("Clear &Form"), 6960, 120, 2175, 495,
                    "How to clear the screen");
  command2_ = Place(new QPushButton("E&xit"), 9240, 120, 2055, 495, "Exit the program.");
  list_view1_ = Place(new ui::ListView(), 120, 720, 11175, 6615,
                      "Shows the contents of an opened Zip file or the files which you have "
                      "added to a Zip file.");
  label1_ = Place(new QLabel("File currently open:"), 120, 7440, 1575, 255);
  // After the label's end, not over its colon.
  text1_ = Place(new QLineEdit(), 1800, 7440, 8295, 285);
  text1_->setReadOnly(true);
  Names(label1_, text1_);

  command1_->setDefault(true);
  SetDefaultButton(command1_);

  setTabOrder(command1_, command4_);
  setTabOrder(command4_, command5_);
  setTabOrder(command5_, command3_);
  setTabOrder(command3_, command2_);
  setTabOrder(command2_, list_view1_);
  setTabOrder(list_view1_, text1_);
  command1_->setFocus();

  connect(command1_, &QPushButton::clicked, this, &TeskForm::Command1_Click);
  connect(command4_, &QPushButton::clicked, this, &TeskForm::Command4_Click);
  connect(command5_, &QPushButton::clicked, this, &TeskForm::Command5_Click);
  connect(command3_, &QPushButton::clicked, this, &TeskForm::Command3_Click);
  connect(command2_, &QPushButton::clicked, this, &TeskForm::Command2_Click);
  setAcceptDrops(true);
  unzipctrl_.setStopFlag(&stop_);
  // The tool windows stay in front of this one; Exit and its close stop long work.
  ui::SetMainWindow(this, command2_);
}

TeskForm::~TeskForm() = default;

void TeskForm::Load() {
  // Selecting a row highlights the whole row: easier to read across four columns.
  list_view1_->SetFullRowSelect(true);
  list_view1_->SetView(ui::kReportView);
  for (const char* title : {"Filename/Dir", "Size (Compressed)", "Date", "Size (Normal)"}) {
    list_view1_->ColumnHeaders().Add(title, list_view1_->Width() / 4.0f);
  }
}

namespace {

// What the user learns of an archive whose entries were recovered from
// their local headers, the central directory being unreadable. Where its
// end is missing too, how many entries it held cannot be known: no loss is
// counted that cannot be.
QString DamagedArchiveText(std::int64_t recovered, std::int64_t lost, bool end_missing) {
  const auto entries = [](std::int64_t n) {
    return QString::number(n) + (n == 1 ? QStringLiteral(" entry") : QStringLiteral(" entries"));
  };
  const QString were = recovered == 1 ? QStringLiteral(" was") : QStringLiteral(" were");
  if (end_missing) {
    QString text = QStringLiteral("This zip file is cut short. ") + entries(recovered) + were + QStringLiteral(" recovered");
    if (lost == 0) return text + QStringLiteral("; any entries that followed them are missing.");
    return text + QStringLiteral(" and ") + entries(lost) + (lost == 1 ? QStringLiteral(" was") : QStringLiteral(" were")) +
           QStringLiteral(" cut short or damaged; any entries that followed ") +
           (lost == 1 ? QStringLiteral("it") : QStringLiteral("them")) + QStringLiteral(" are missing.");
  }
  return QStringLiteral("This zip file is damaged. ") + entries(recovered) + were + QStringLiteral(" recovered and ") +
         entries(lost) + (lost == 1 ? QStringLiteral(" is") : QStringLiteral(" are")) + QStringLiteral(" lost.");
}

}  // namespace

// Open: choose an archive in the open dialog, then list it.
void TeskForm::Command1_Click() {
  Open([this] {
    common_dialog1_.CancelError = true;
    common_dialog1_.FileName = QString();
    common_dialog1_.DialogTitle = "Choose a .ZIP file to open:";
    common_dialog1_.Filter =
        "Self-Extracting Zipped Files (*.exe)|*.exe|ZIP Files (*.zip)|*.zip";
    common_dialog1_.FilterIndex = 2;
    common_dialog1_.ShowOpen();
    return common_dialog1_.FileName;
  });
}

void TeskForm::OpenFile(const QString& native_path) {
  Open([&native_path] {
    const std::filesystem::path native =
        std::filesystem::absolute(native_path.toStdString()).lexically_normal();
    // The same form the open dialog hands back for a chosen file.
    const std::string windows = common::DriveMap::Current().ToWindows(native);
    if (windows.empty()) {
      throw common::Failure(common::kPathNotFound, "The file is on no drive: " + native.string());
    }
    return QString::fromStdString(windows);
  });
}

// Lists the chosen archive's entries newest-inserted on top, then offers to
// extract it. Any failure after `choose` starts ends the open silently; what
// was listed so far stays.
void TeskForm::Open(const std::function<QString()>& choose) {
  if (ui::BusyRequests::Running()) return;
  list_view1_->ListItems().Clear();
  text1_->setText(QString());
  try {
    const QString path = choose();
    const std::string archive = path.toStdString();
    unzipctrl_.setArchivePath(archive);
    text1_->setText(path);
    {
      // Reading a large archive's directory, or recovering a damaged one,
      // takes a while; the windows keep drawing, and Escape, Exit or a close stops it.
      ui::BusyRequests busy(*this);
      stop_ = false;
      busy.StopOn(stop_, {});
      busy.Run([this] { unzipctrl_.setRequest(engine::kUnzipCount); });
    }
    if (unzipctrl_.resultCode() != 0) {
      ui::MsgBox("There appears to be a problem with this zip file", ui::Buttons::kOkOnly,
                 "Attention");
      // A split archive opens once every part sits beside it: say which is missing.
      const std::string part = unzipctrl_.missingPart();
      if (!part.empty()) {
        ui::MsgBox(QStringLiteral("This zip file is split over several files, and its part ") +
                       QString::fromStdString(part) + QStringLiteral(" is missing. Put it beside the .zip file."),
                   ui::Buttons::kOkOnly, "Attention");
      }
    } else {
      SetMousePointer(ui::kHourglass);
      const std::int64_t count = unzipctrl_.entryCount();
      ui::ListView::ListItemList& items = list_view1_->ListItems();
      // Neighbouring entries often share a date or a size: its text is made
      // once for the run of rows, and the list keeps it once.
      SharedText packed_text, date_text, plain_text;
      for (std::int64_t k = 1; k <= count; ++k) {
        unzipctrl_.setArchivePath(archive);
        unzipctrl_.setRequest(engine::kUnzipNext);
        QString name = QString::fromStdString(unzipctrl_.entryName());
        name.replace(QLatin1Char('/'), QLatin1Char('\\'));
        ui::ListItem row = items.Add(1, name);
        row.SetSubItem(1, packed_text.Number(unzipctrl_.packedSize()));
        row.SetSubItem(2, date_text.Text(unzipctrl_.entryDate()));
        row.SetSubItem(3, plain_text.Number(unzipctrl_.plainSize()));
      }
      SetMousePointer(ui::kNormalPointer);
      if (unzipctrl_.recovered()) {
        ui::MsgBox(DamagedArchiveText(count, unzipctrl_.lostCount(), unzipctrl_.endMissing()), ui::Buttons::kOkOnly, "Attention");
      }
      if (ui::MsgBox("Unzip the file?", ui::Buttons::kYesNo, "Proceed?") != ui::kNo) {
        ShowDestinationWindow();
      }
    }
  } catch (const common::Failure&) {
    // The trap: a cancelled dialog or a failed request ends the open quietly.
  } catch (const std::exception&) {
    // Anything else that fails on the way (memory, a bad conversion) ends it the same way.
  }
  SetMousePointer(ui::kNormalPointer);
}

void TeskForm::dragEnterEvent(QDragEnterEvent* event) {
  if (!ui::DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TeskForm::dropEvent(QDropEvent* event) {
  const QString file = ui::DroppedFile(event->mimeData());
  if (file.isEmpty()) return;
  event->acceptProposedAction();
  // The file manager waits for the drop to end; the open's boxes come after it.
  QMetaObject::invokeMethod(this, [this, file] { OpenFile(file); }, Qt::QueuedConnection);
}

// Instructions: shows the instructions window, creating it when it is not there.
void TeskForm::Command5_Click() { instructions::Form3::Get().Show(); }

// Exit: the program ends at once with every window.
void TeskForm::Command2_Click() { ui::EndProgram(); }

// Clear: empties the list and the status box, and nothing else.
void TeskForm::Command3_Click() {
  list_view1_->ListItems().Clear();
  text1_->setText(QString());
}

}  // namespace main_window
