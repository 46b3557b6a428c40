#include "ui/program.h"

#include <QApplication>
#include <QWidget>

namespace ui {

namespace {

void EndForReal() {
  for (QWidget* window : QApplication::topLevelWidgets()) window->hide();
  QCoreApplication::exit(0);
}

std::function<void()>& Action() {
  static std::function<void()> action;
  return action;
}

}  // namespace

void EndProgram() {
  if (Action()) {
    Action()();
  } else {
    EndForReal();
  }
}

std::function<void()> SetEndProgramAction(std::function<void()> action) {
  std::function<void()> previous = std::move(Action());
  Action() = std::move(action);
  return previous;
}

}  // namespace ui
