#include "ui/dialogs.h"

#include <algorithm>

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>

#include "ui/file_dialog.h"

namespace ui {

namespace {

Dialogs*& Installed() {
  static Dialogs* installed = nullptr;
  return installed;
}

void PrepareInputBox(QInputDialog& box, const QString& prompt, const QString& title, QLineEdit::EchoMode echo) {
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowTitle(title);
  box.setLabelText(prompt);
  box.setInputMode(QInputDialog::TextInput);
  box.setTextEchoMode(echo);
}

// The password box. The answer goes from the line edit's characters into a
// Secret as UTF-8, and the line edit is emptied and its last text wiped
// before the box closes: no copy of the password outlives the box.
class PasswordBox : public QInputDialog {
 public:
  using QInputDialog::QInputDialog;

  std::optional<engine::Secret> answer;

  void done(int result) override {
    if (QLineEdit* edit = findChild<QLineEdit*>()) {
      QString typed = edit->text();  // shares the line edit's characters
      if (result == QDialog::Accepted) {
        QByteArray utf8 = typed.toUtf8();
        answer.emplace(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
        engine::WipeBytes(utf8.data(), static_cast<std::size_t>(utf8.size()));
      }
      edit->clear();
      // The line edit and the box's own value have let go: `typed` holds the
      // last copy of the characters, in the buffer they were typed into.
      engine::WipeBytes(const_cast<QChar*>(typed.constData()), static_cast<std::size_t>(typed.size()) * sizeof(QChar));
    }
    QInputDialog::done(result);
  }
};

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

std::optional<engine::Secret> MaskedInputBox(const QString& prompt, const QString& title) {
  return Dialogs::Current().MaskedInputBox(prompt, title);
}

int QtDialogs::MessageBox(const QString& text, const QString& title, Buttons buttons) {
  QMessageBox box(QMessageBox::NoIcon, title, text,
                  buttons == Buttons::kYesNo ? QMessageBox::Yes | QMessageBox::No
                                             : QMessageBox::Ok,
                  QApplication::activeWindow());
  box.setWindowModality(Qt::ApplicationModal);
  // A dialog's decorations only: a box of fixed size, which window managers
  // then offer neither to maximise nor to resize.
  box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                     Qt::WindowCloseButtonHint);
  if (QLayout* layout = box.layout()) layout->setSizeConstraint(QLayout::SetFixedSize);
  // A short text would make a box too narrow for its title ("Attention!"),
  // which the window manager then cuts; widen the text to leave room for it.
  // Only a short one: a long text keeps the box's own limit and wraps.
  if (QLabel* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
    const int title_width = box.fontMetrics().horizontalAdvance(title) + 120;
    if (label->sizeHint().width() < title_width) label->setMinimumWidth(title_width);
  }
  const int pressed = box.exec();
  if (buttons == Buttons::kOkOnly) return kOk;
  // Closing the question by its title bar is no answer of No.
  return pressed == QMessageBox::No ? kNo : kYes;
}

QString QtDialogs::InputBox(const QString& prompt, const QString& title) {
  QInputDialog box(QApplication::activeWindow());
  PrepareInputBox(box, prompt, title, QLineEdit::Normal);
  if (box.exec() != QDialog::Accepted) return QString();
  return box.textValue();
}

std::optional<engine::Secret> QtDialogs::MaskedInputBox(const QString& prompt, const QString& title) {
  PasswordBox box(QApplication::activeWindow());
  PrepareInputBox(box, prompt, title, QLineEdit::Password);
  box.exec();
  return std::move(box.answer);
}

std::optional<QString> QtDialogs::ChooseFile(const FileRequest& request) { return RunFileDialog(request); }

}  // namespace ui
