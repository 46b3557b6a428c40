#include "ui/dialogs.h"

#include <algorithm>

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>

namespace ui {

namespace {

Dialogs*& Installed() {
  static Dialogs* installed = nullptr;
  return installed;
}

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

std::optional<QString> RunInputBox(const QString& prompt, const QString& title, QLineEdit::EchoMode echo) {
  QInputDialog box(QApplication::activeWindow());
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowTitle(title);
  box.setLabelText(prompt);
  box.setInputMode(QInputDialog::TextInput);
  box.setTextEchoMode(echo);
  if (box.exec() != QDialog::Accepted) return std::nullopt;
  return box.textValue();
}

}  // namespace

Dialogs& Dialogs::Current() {
  static QtDialogs qt_dialogs;
  Dialogs* installed = Installed();
  return installed ? *installed : qt_dialogs;
}

Dialogs* Dialogs::Install(Dialogs* dialogs) {
  Dialogs* previous = Installed();
  Installed() = dialogs;
  return previous;
}

int MsgBox(const QString& text, Buttons buttons, const QString& title) {
  return Dialogs::Current().MessageBox(text, title.isEmpty() ? kApplicationTitle : title,
                                       buttons);
}

QString InputBox(const QString& prompt, const QString& title) {
  return Dialogs::Current().InputBox(prompt, title);
}

std::optional<QString> MaskedInputBox(const QString& prompt, const QString& title) {
  return Dialogs::Current().MaskedInputBox(prompt, title);
}

int QtDialogs::MessageBox(const QString& text, const QString& title, Buttons buttons) {
  QMessageBox box(QMessageBox::NoIcon, title, text,
                  buttons == Buttons::kYesNo ? QMessageBox::Yes | QMessageBox::No
                                             : QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setWindowModality(Qt::ApplicationModal);
  // A short text would make a box too narrow for its title ("Attention!"),
  // which the window manager then cuts; widen the text to leave room for it.
  if (QLabel* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
    const int title_width = box.fontMetrics().horizontalAdvance(title) + 120;
    label->setMinimumWidth(std::max(label->sizeHint().width(), title_width));
  }
  const int pressed = box.exec();
  if (buttons == Buttons::kOkOnly) return kOk;
  // Closing the question by its title bar is no answer of No.
  return pressed == QMessageBox::No ? kNo : kYes;
}

QString QtDialogs::InputBox(const QString& prompt, const QString& title) {
  return RunInputBox(prompt, title, QLineEdit::Normal).value_or(QString());
}

std::optional<QString> QtDialogs::MaskedInputBox(const QString& prompt, const QString& title) {
  return RunInputBox(prompt, title, QLineEdit::Password);
}

std::optional<QString> QtDialogs::ChooseFile(const FileRequest& request) {
  QFileDialog dialog(QApplication::activeWindow(), request.title, request.directory);
  dialog.setWindowModality(Qt::ApplicationModal);
  // Qt's own dialog: the same on every desktop, and one a test can drive.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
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
