#pragma once
// Ending the program at once: every window goes with it, shown or hidden, and
// none of their handlers run.

#include <functional>

class QWidget;

namespace ui {

// Hides every window and quits the event loop; main() then destroys them.
void EndProgram();

// Replaces what EndProgram does, so a test can see it happen and live on.
// Gives back the action that was in place; an empty action restores the real one.
std::function<void()> SetEndProgramAction(std::function<void()> action);

// The program's main window and its Exit button. The other windows stay in
// front of it while shown; during long work that can be stopped, Exit and the
// main window's close stop the work and then end the program.
void SetMainWindow(QWidget* main, QWidget* exit_button);
QWidget* MainWindow();
QWidget* ExitButton();

}  // namespace ui
