#pragma once
// Every modal box of the program goes through Dialogs::Current(): message
// boxes, the input box and the file dialog. The program uses the Qt boxes;
// tests install ScriptedDialogs (scripted_dialogs.h) to answer them.

#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "engine/crypto/passwords.h"

namespace ui {

// Buttons a message box can give back.
inline constexpr int kOk = 1;
inline constexpr int kYes = 6;
inline constexpr int kNo = 7;

enum class Buttons { kOkOnly, kYesNo };

// The application's title: a message box without a title of its own shows it.
inline constexpr const char kApplicationTitle[] = "Tarvo";

struct FileRequest {
  enum class Mode { kOpen, kSave };
  Mode mode = Mode::kOpen;
  QString title;
  // Pairs of a description and a pattern ("*.zip", or several joined by ";").
  std::vector<std::pair<QString, QString>> filters;
  int filter = 0;          // chosen pair, from 0
  QString directory;       // native directory the dialog starts in
  QString file_name;       // native path offered; may be empty
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Modal box with no icon; gives back kOk, kYes or kNo.
  virtual int MessageBox(const QString& text, const QString& title, Buttons buttons) = 0;
  // Modal box with a text field, OK and Cancel; the text, or "" on Cancel.
  virtual QString InputBox(const QString& prompt, const QString& title) = 0;
  // The same with the typed text masked, for a password; nothing on Cancel,
  // which an empty answer is not. The text goes straight into the Secret as
  // UTF-8, and the box keeps no copy of it once closed.
  virtual std::optional<engine::Secret> MaskedInputBox(const QString& prompt, const QString& title) = 0;
  // Modal open or save dialog; the chosen native path, or nothing when cancelled.
  virtual std::optional<QString> ChooseFile(const FileRequest& request) = 0;

  // The boxes in use: the Qt ones unless a test installed others.
  static Dialogs& Current();
  // Installs `dialogs` (nullptr: the Qt ones again); gives back the previous one.
  static Dialogs* Install(Dialogs* dialogs);
};

// Message box through the current dialogs; an empty title becomes the application's.
int MsgBox(const QString& text, Buttons buttons = Buttons::kOkOnly,
           const QString& title = QString());

// Input box through the current dialogs.
QString InputBox(const QString& prompt, const QString& title);

// Masked input box through the current dialogs.
std::optional<engine::Secret> MaskedInputBox(const QString& prompt, const QString& title);

// The real boxes, on Qt widgets.
class QtDialogs : public Dialogs {
 public:
  int MessageBox(const QString& text, const QString& title, Buttons buttons) override;
  QString InputBox(const QString& prompt, const QString& title) override;
  std::optional<engine::Secret> MaskedInputBox(const QString& prompt, const QString& title) override;
  std::optional<QString> ChooseFile(const FileRequest& request) override;
};

}  // namespace ui
