#include "ui/common_dialog.h"

#include <QStringList>
#include <string>

#include "common/drive_map.h"
#include "common/failure.h"
#include "ui/dialogs.h"

namespace ui {

namespace {

QString Native(const std::filesystem::path& path) {
  return QString::fromStdString(path.string());
}

}  // namespace

void CommonDialog::ShowOpen() { Show(false); }

void CommonDialog::ShowSave() { Show(true); }

void CommonDialog::Show(bool save) {
  common::DriveMap& drives = common::DriveMap::Current();
  FileRequest request;
  request.mode = save ? FileRequest::Mode::kSave : FileRequest::Mode::kOpen;
  request.title = DialogTitle;
  const QStringList parts = Filter.split('|');
  for (int i = 0; i + 1 < parts.size(); i += 2) request.filters.emplace_back(parts[i], parts[i + 1]);
  request.filter = FilterIndex >= 1 ? FilterIndex - 1 : 0;
  try {
    request.directory = Native(drives.ToNative(drives.CurrentDir(drives.CurrentDrive())));
  } catch (const common::Failure&) {
    // A current drive that is gone: let the dialog start where it likes.
  }
  if (!FileName.isEmpty()) {
    try {
      request.file_name = Native(drives.ToNative(drives.FullPath(FileName.toStdString())));
    } catch (const common::Failure&) {
      // An offered name that maps nowhere is simply not offered.
    }
  }

  const std::optional<QString> chosen = Dialogs::Current().ChooseFile(request);
  if (!chosen) {
    if (CancelError) throw common::Failure(common::kCancelled, "Cancel was selected.");
    return;  // FileName keeps what was offered

  }
  const std::string windows = drives.ToWindows(std::filesystem::path(chosen->toStdString()));
  if (windows.empty()) {
    throw common::Failure(common::kPathNotFound,
                          "The chosen file is on no drive: " + chosen->toStdString());
  }
  FileName = QString::fromStdString(windows);
}

}  // namespace ui
