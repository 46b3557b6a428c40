#include "add/form2.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <exception>
#include <filesystem>
#include <string>

#include "common/drive_map.h"
#include "common/failure.h"
#include "common/path_text.h"
#include "main_window/tesk_form.h"
#include "ui/busy_request.h"
#include "ui/dialogs.h"
#include "ui/dropped_file.h"

namespace add {

namespace {

QString FromPath(const std::string& path) { return QString::fromStdString(path); }

// The trap of the add: the one message for every way an add can fail, then,
// when a failure came, its number and description, as the extraction gives them.
void ReportZipFailure(ui::Window& window, const common::Failure* failure = nullptr) {
  window.SetMousePointer(ui::kNormalPointer);
  ui::MsgBox("Error: The ZIPping operation could not be completed.", ui::Buttons::kOkOnly,
             "Attention");
  if (failure) {
    ui::MsgBox(QString::fromStdString("Error : " + std::to_string(failure->number()) + " : " +
                                      failure->description()));
  }
}

}  // namespace

Form2::Form2()
    : ui::Window("Choose a file, directory, or wildcard to zip  (i.e. a:\\*.*):", 8040, 5835,
                 ui::kNoControlBox) {
  // Created in tab order: Text1, Command1, Drive1, Dir1, File1, Command2, Text2.
  // The lists stand 120 twips in from the left edge and the file list and the
  // text boxes 120 in from the right, as every other control does; the text
  // boxes start after their labels rather than over their last character.
  text1_ = Place(new QLineEdit(), 1080, 4200, 6840, 375, "Shows the file that will be zipped");
  command1_ = Place(new QPushButton("Finish/Cancel"), 5400, 5280, 2415, 495,
                    "Click here when you're finished adding files to the zip file.");
  drive1_ = Place(new ui::DriveListBox(), 120, 120, 3975, 315, "Choose a drive");
  dir1_ = Place(new ui::DirListBox(), 120, 600, 3975, 3240,
                "Choose a directory to look in or zip...");
  file1_ = Place(new ui::FileListBox(), 4200, 120, 3720, 3795, "Choose a file to zip");
  command2_ = Place(new QPushButton("Add specified file or wildcard"), 2640, 5280, 2535, 495,
                    "Click here to add teh chosen directory or file(s) to the chosen zip file.");
  text2_ = Place(new QLineEdit(), 1080, 4680, 6840, 375, "Shows the file being created or added to");
  text2_->setReadOnly(true);
  label1_ = Place(new QLabel("Add file(s) :"), 120, 4320, 855, 375);
  label2_ = Place(new QLabel("to .ZIP file:"), 120, 4800, 855, 255);
  Names(label1_, text1_);
  Names(label2_, text2_);
  SetWayOut(command1_);

  // Plain widgets have no default button; make sure no button claims Enter.
  command1_->setAutoDefault(false);
  command2_->setAutoDefault(false);

  setTabOrder(text1_, command1_);
  setTabOrder(command1_, drive1_);
  setTabOrder(drive1_, dir1_);
  setTabOrder(dir1_, file1_);
  setTabOrder(file1_, command2_);
  setTabOrder(command2_, text2_);
  text1_->setFocus();

  drive1_->OnChange([this] { Drive1_Change(); });
  dir1_->OnChange([this] { Dir1_Change(); });
  file1_->OnClick([this] { File1_Click(); });
  connect(command1_, &QPushButton::clicked, this, &Form2::Command1_Click);
  connect(command2_, &QPushButton::clicked, this, &Form2::Command2_Click);
  setAcceptDrops(true);
  text1_->installEventFilter(this);
  // Enter in the item box adds the item, as if "Add specified file or
  // wildcard" were pressed; no button becomes the window's default for it.
  connect(text1_, &QLineEdit::returnPressed, command2_, &QPushButton::click);
  zipctrl_.setStopFlag(&stop_);
}

Form2::~Form2() = default;

// Directory change: the item becomes all files of the opened directory, and
// the file list follows. No trap: a failure here reaches whoever moved the
// list (the drive change's trap), or is dropped when the user opened it.
void Form2::Dir1_Change() {
  std::string path = common::StripTrailingBackslash(dir1_->Path());
  text1_->setText(FromPath(path + "\\*.*"));
  // A bare drive ("C:") would mean that drive's current directory, not its root.
  if (!path.empty() && path.back() == ':') path += '\\';
  file1_->SetPath(path);
}

// Drive change: the directory list moves to the drive, and its Change brings
// Text1 and the file list along. A drive that is not ready changes nothing
// but the drive list itself.
void Form2::Drive1_Change() {
  try {
    dir1_->SetPath(drive1_->Drive());
    // Also when the directory list raised no Change (it was there already).
    text1_->setText(FromPath(common::StripTrailingBackslash(dir1_->Path()) + "\\*.*"));
  } catch (const std::exception&) {
    ui::MsgBox("Error: The drive is not ready or the path is incorrect.", ui::Buttons::kOkOnly,
               "Attention");
  }
}

// File pick: the item is the picked file in the directory list's directory.
void Form2::File1_Click() {
  text1_->setText(FromPath(common::StripTrailingBackslash(dir1_->Path()) + "\\" +
                           file1_->FileName()));
}

// Add: one ZipAdd request for the item as typed or picked, then the echo in
// the main window. A failed request leaves the main window as it was.
void Form2::Command2_Click() {
  if (ui::BusyRequests::Running()) return;
  try {
    SetMousePointer(ui::kHourglass);
    const QString target = text2_->text();
    const QString item = text1_->text();
    if (item.isEmpty()) {
      ui::MsgBox("You need to select something!", ui::Buttons::kOkOnly, "Attention.");
      ReportZipFailure(*this);
      return;
    }
    zipctrl_.setArchivePath(common::Quoted(target.toStdString()));
    zipctrl_.setItemSpec(common::Quoted(item.toStdString()));
    {
      // The add runs off this thread, so the windows keep drawing.
      ui::BusyRequests busy(*this);
      busy.ReportProgressOf(zipctrl_);
      stop_ = false;
      busy.StopOn(stop_, {command1_});
      busy.Run([this] { zipctrl_.setRequest(engine::kZipAdd); });
    }
    SetMousePointer(ui::kNormalPointer);
    ui::MsgBox("File(s) added to .Zip file!", ui::Buttons::kOkOnly, "Attention");

    main_window::TeskForm& main = main_window::TeskForm::Get();
    main.ListView1().ListItems().Add(1, item);
    main.Text1().setText(target);
  } catch (const common::Failure& failure) {
    // The user's own stop is no failure: the add left the archive as it was.
    if (failure.number() == common::kStopped) {
      SetMousePointer(ui::kNormalPointer);
      ui::MsgBox("The add was stopped. The archive was not changed.", ui::Buttons::kOkOnly, "Attention");
      return;
    }
    ReportZipFailure(*this, &failure);
  } catch (const std::exception& error) {
    const common::Failure failure(common::kInternalError, error.what());
    ReportZipFailure(*this, &failure);
  }
}

QString Form2::DroppedItem(const QMimeData* mime) const {
  const QString dropped = ui::DroppedFile(mime);
  if (dropped.isEmpty()) return QString();
  const std::filesystem::path native =
      std::filesystem::path(dropped.toStdString()).lexically_normal();
  std::string item = common::DriveMap::Current().ToWindows(native);
  if (item.empty()) return QString();
  std::error_code error;
  // As an opened directory gives it in the directory list.
  if (std::filesystem::is_directory(native, error)) {
    item = common::StripTrailingBackslash(item) + "\\*.*";
  }
  return FromPath(item);
}

void Form2::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedItem(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void Form2::dropEvent(QDropEvent* event) {
  const QString item = DroppedItem(event->mimeData());
  if (item.isEmpty()) return;
  event->acceptProposedAction();
  text1_->setText(item);
}

bool Form2::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == text1_ &&
      (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop)) {
    auto* drop = static_cast<QDropEvent*>(event);
    // Plain text still drops into the box; URLs are this window's, taken or refused.
    if (drop->mimeData() && drop->mimeData()->hasUrls()) {
      if (type == QEvent::Drop) {
        dropEvent(drop);
      } else if (!DroppedItem(drop->mimeData()).isEmpty()) {
        drop->acceptProposedAction();
      } else {
        drop->ignore();
      }
      return true;
    }
  }
  return ui::Window::eventFilter(watched, event);
}

// Finish: back to the main window; this window keeps its contents for the next visit.
void Form2::Command1_Click() {
  main_window::TeskForm& main = main_window::TeskForm::Get();
  main.Show();
  Hide();
  main.SetFocus();
}

}  // namespace add
