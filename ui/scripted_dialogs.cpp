#include "ui/scripted_dialogs.h"

namespace ui {

ScriptedDialogs::ScriptedDialogs() : previous_(Dialogs::Install(this)) {}

ScriptedDialogs::~ScriptedDialogs() { Dialogs::Install(previous_); }

void ScriptedDialogs::Record(Shown shown) {
  shown_.push_back(std::move(shown));
  if (on_show_) on_show_(shown_.back());
}

int ScriptedDialogs::MessageBox(const QString& text, const QString& title, Buttons buttons) {
  Record({Shown::Kind::kMessage, text, title, buttons, {}});
  if (messages_.empty()) {
    ++unscripted_;
    return buttons == Buttons::kYesNo ? kNo : kOk;
  }
  const int answer = messages_.front();
  messages_.pop_front();
  return answer;
}

QString ScriptedDialogs::InputBox(const QString& prompt, const QString& title) {
  Record({Shown::Kind::kInput, prompt, title, Buttons::kOkOnly, {}});
  if (inputs_.empty()) {
    ++unscripted_;
    return QString();
  }
  QString answer = inputs_.front();
  inputs_.pop_front();
  return answer;
}

std::optional<engine::Secret> ScriptedDialogs::MaskedInputBox(const QString& prompt, const QString& title) {
  Record({Shown::Kind::kMaskedInput, prompt, title, Buttons::kOkOnly, {}});
  const std::optional<QString> typed = Next(masked_inputs_);
  if (!typed) return std::nullopt;
  const QByteArray utf8 = typed->toUtf8();
  return engine::Secret(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

std::optional<QString> ScriptedDialogs::ChooseFile(const FileRequest& request) {
  Record({Shown::Kind::kFile, request.title, request.title, Buttons::kOkOnly, request});
  return Next(files_);
}

std::optional<QString> ScriptedDialogs::Next(std::deque<std::optional<QString>>& answers) {
  if (answers.empty()) {
    ++unscripted_;
    return std::nullopt;
  }
  if (!answers.front()) {
    answers.pop_front();
    return std::nullopt;
  }
  const QString answer = *answers.front();
  answers.pop_front();
  return answer;
}

}  // namespace ui
