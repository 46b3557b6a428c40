#include "ui/program.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace ui {

namespace {

void EndForReal() {
  for (QWidget* window : QApplication::topLevelWidgets()) window->hide();
  QCoreApplication::exit(0);
}

QPointer<QWidget> main_window;
QPointer<QWidget> exit_button;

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

void SetMainWindow(QWidget* main, QWidget* exit) {
  main_window = main;
  exit_button = exit;
}

QWidget* MainWindow() { return main_window; }

QWidget* ExitButton() { return exit_button; }

}  // namespace ui
