#include "ui/file_dialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QScreen>
#include <QToolTip>
#include <QTreeView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <algorithm>
#include <filesystem>

#include "common/failure.h"
#include "ui/file_system.h"

namespace ui {

namespace {

// "ZIP Files (*.zip)" with "*.zip" becomes a Qt filter that also matches
// "*.ZIP": names on Windows media keep either case, and the dialog should
// find both. The patterns in brackets are hidden; the description is shown.
QString QtFilter(const QString& description, const QString& patterns) {
  QStringList all;
  for (const QString& pattern : patterns.split(';', Qt::SkipEmptyParts)) {
    for (const QString& variant : {pattern.trimmed(), pattern.trimmed().toLower(),
                                   pattern.trimmed().toUpper()}) {
      if (!all.contains(variant)) all << variant;
    }
  }
  return description + " (" + all.join(' ') + ")";
}

// Whether `widget` lies within a widget of kind T (below the dialog).
template <typename T>
bool IsInside(const QWidget* widget) {
  for (const QWidget* up = widget->parentWidget(); up && !up->isWindow(); up = up->parentWidget()) {
    if (qobject_cast<const T*>(up)) return true;
  }
  return false;
}

// Qt reads every typed name as native: "C:\tmp\a.zip" would be a file of that
// name in the folder shown. This dialog hands such names to the drive map
// before Qt sees them.
class DriveMapFileDialog : public QFileDialog {
 public:
  DriveMapFileDialog(QWidget* parent, const QString& title, const QString& directory)
      : QFileDialog(parent, title, directory) {
    // Qt's own dialog: the same on every desktop, and one a test can drive.
    setOption(QFileDialog::DontUseNativeDialog);
    // Found by kind, not by Qt's private object names: the one line edit that
    // is not part of a combo box or a list, and the one button box.
    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
      if (!IsInside<QComboBox>(edit) && !IsInside<QAbstractItemView>(edit)) {
        name_edit_ = edit;
        break;
      }
    }
    buttons_ = findChild<QDialogButtonBox*>();
    // Connected after Qt's own check of the name, so this one has the last word.
    if (name_edit_) connect(name_edit_, &QLineEdit::textChanged, this, [this] { KeepAcceptUsable(); });
  }

  void accept() override {
    const QString typed = name_edit_ ? name_edit_->text() : QString();
    if (!TakesDriveMap(typed)) {
      QFileDialog::accept();
      return;
    }
    std::filesystem::path native;
    try {
      native = TypedNameToNative(typed.toStdString(), directory().absolutePath().toStdString());
    } catch (const common::Failure& failure) {
      Warn(typed + "\n" + QString::fromStdString(failure.description()));
      return;
    }
    const QFileInfo info(QString::fromStdString(native.string()));
    if (info.isDir()) {  // as with a native name: go there
      setDirectory(info.absoluteFilePath());
      name_edit_->clear();
      return;
    }
    if (acceptMode() == QFileDialog::AcceptOpen && !info.exists()) {
      Warn(typed + "\n" + tr("File not found.\nPlease verify the correct file name was given."));
      return;
    }
    // Rows the list selected while the name was typed ("old" of "old\a.zip")
    // would be taken before the name.
    for (QAbstractItemView* view : findChildren<QAbstractItemView*>()) {
      if (qobject_cast<QFileSystemModel*>(view->model()) && view->selectionModel()) {
        view->selectionModel()->clearSelection();
      }
    }
    name_edit_->setText(info.absoluteFilePath());
    QFileDialog::accept();
  }

 protected:
  // The accept mode chooses the button (Open or Save), so it is known only now.
  void showEvent(QShowEvent* event) override {
    if (QPushButton* button = AcceptButton()) button->installEventFilter(this);
    FitColumns();
    QFileDialog::showEvent(event);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::EnabledChange && watched == AcceptButton()) KeepAcceptUsable();
    if (event->type() == QEvent::ToolTip && details_ && watched == details_->viewport()) {
      ShowCutText(static_cast<QHelpEvent*>(event));
      return true;
    }
    return QFileDialog::eventFilter(watched, event);
  }

 private:
  // A Windows-form name, unless a native file of exactly that name is in the folder.
  bool TakesDriveMap(const QString& typed) const {
    return !typed.isEmpty() && IsWindowsFormName(typed.toStdString()) &&
           !QFileInfo::exists(directory().absoluteFilePath(typed));
  }

  // Qt greys out Open for a name it cannot find natively; a Windows-form one
  // is only resolved when pressed, so the button stays usable for it.
  void KeepAcceptUsable() {
    QPushButton* button = AcceptButton();
    if (button && !button->isEnabled() && TakesDriveMap(name_edit_->text())) button->setEnabled(true);
  }

  // Size, type and date take the width their texts need, the name the rest;
  // the dialog grows to show them, as far as the screen lets it. A name or
  // type still too long is cut in its middle and shown whole in a tooltip.
  void FitColumns() {
    for (QTreeView* view : findChildren<QTreeView*>()) {
      if (qobject_cast<QFileSystemModel*>(view->model())) details_ = view;
    }
    if (!details_) return;
    details_->setTextElideMode(Qt::ElideMiddle);
    details_->viewport()->installEventFilter(this);
    QHeaderView* header = details_->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // Room for a long name beside a size, a type and a date as wide as any.
    const QFontMetrics metrics(details_->font());
    const int date = metrics.horizontalAdvance(QStringLiteral("28/12/2026 23:59:59 ")) + 16;
    int wanted = metrics.horizontalAdvance(QStringLiteral("Self-Extracting Zipped Files.zip")) +
                 metrics.horizontalAdvance(QStringLiteral("1,023.9 KiB ")) +
                 metrics.horizontalAdvance(QStringLiteral("Zip Archive File  ")) + date + 120;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) wanted = std::min(wanted, screen->availableGeometry().width() * 9 / 10);
    if (width() < wanted) resize(wanted, height());
  }

  void ShowCutText(QHelpEvent* help) {
    const QModelIndex index = details_->indexAt(help->pos());
    const QString text = index.data(Qt::DisplayRole).toString();
    const QRect cell = details_->visualRect(index);
    const int needed = details_->fontMetrics().horizontalAdvance(text) + 24;
    if (index.isValid() && needed > cell.width()) {
      QToolTip::showText(help->globalPos(), text, details_->viewport(), cell);
    } else {
      QToolTip::hideText();
    }
  }

  QPushButton* AcceptButton() const {
    if (!buttons_) return nullptr;
    return buttons_->button(acceptMode() == QFileDialog::AcceptOpen ? QDialogButtonBox::Open
                                                                     : QDialogButtonBox::Save);
  }

  void Warn(const QString& text) { QMessageBox::warning(this, windowTitle(), text); }

  QLineEdit* name_edit_ = nullptr;
  QDialogButtonBox* buttons_ = nullptr;
  QTreeView* details_ = nullptr;
};

}  // namespace

std::optional<QString> RunFileDialog(const FileRequest& request) {
  DriveMapFileDialog dialog(QApplication::activeWindow(), request.title, request.directory);
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  if (request.mode == FileRequest::Mode::kOpen) {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The windows give their own notice about an existing archive.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
  }
  QStringList filters;
  for (const auto& [description, patterns] : request.filters) {
    filters << QtFilter(description, patterns);
  }
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.value(request.filter, filters.front()));
  }
  if (!request.file_name.isEmpty()) dialog.selectFile(request.file_name);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return dialog.selectedFiles().front();
}

}  // namespace ui
