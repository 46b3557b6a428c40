#pragma once
// Dialogs for tests: each box is answered from a script and recorded. While
// it lives, a ScriptedDialogs is the current Dialogs; it puts the previous
// ones back when destroyed. Unscripted boxes get a harmless answer (OK, No,
// "" or cancel) and are counted.

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "ui/dialogs.h"

namespace ui {

class ScriptedDialogs : public Dialogs {
 public:
  struct Shown {
    enum class Kind { kMessage, kInput, kMaskedInput, kFile };
    Kind kind = Kind::kMessage;
    QString text;   // message text or input prompt; the dialog title for files
    QString title;
    Buttons buttons = Buttons::kOkOnly;
    FileRequest file;
  };

  ScriptedDialogs();
  ~ScriptedDialogs() override;
  ScriptedDialogs(const ScriptedDialogs&) = delete;
  ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

  void AnswerMessage(int button) { messages_.push_back(button); }
  void AnswerInput(const QString& text) { inputs_.push_back(text); }
  // The text typed into a masked box, or std::nullopt to cancel.
  void AnswerMaskedInput(std::optional<QString> text) { masked_inputs_.push_back(std::move(text)); }
  // A native path to choose, or std::nullopt to cancel.
  void AnswerFile(std::optional<QString> native_path) { files_.push_back(std::move(native_path)); }

  const std::vector<Shown>& shown() const { return shown_; }
  int unscripted() const { return unscripted_; }
  // Runs as each box shows, before it is answered: the caller's state mid-flow.
  void OnShow(std::function<void(const Shown&)> hook) { on_show_ = std::move(hook); }

  int MessageBox(const QString& text, const QString& title, Buttons buttons) override;
  QString InputBox(const QString& prompt, const QString& title) override;
  std::optional<engine::Secret> MaskedInputBox(const QString& prompt, const QString& title) override;
  std::optional<QString> ChooseFile(const FileRequest& request) override;

 private:
  void Record(Shown shown);
  // The next scripted answer of `answers`; none, counted as unscripted, when the script has run out.
  std::optional<QString> Next(std::deque<std::optional<QString>>& answers);

  Dialogs* previous_;
  std::deque<int> messages_;
  std::deque<QString> inputs_;
  std::deque<std::optional<QString>> masked_inputs_;
  std::deque<std::optional<QString>> files_;
  std::vector<Shown> shown_;
  int unscripted_ = 0;
  std::function<void(const Shown&)> on_show_;
};

}  // namespace ui
