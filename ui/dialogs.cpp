#include "ui/dialogs.h"

#include <algorithm>

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include "ui/file_dialog.h"

namespace ui {

namespace {

Dialogs*& Installed() {
  static Dialogs* installed = nullptr;
  return installed;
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

std::optional<QString> QtDialogs::ChooseFile(const FileRequest& request) { return RunFileDialog(request); }

}  // namespace ui
