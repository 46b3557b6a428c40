#pragma once
// Ending the program at once: every window goes with it, shown or hidden, and
// none of their handlers run.

#include <functional>

namespace ui {

// Hides every window and quits the event loop; main() then destroys them.
void EndProgram();

// Replaces what EndProgram does, so a test can see it happen and live on.
// Gives back the action that was in place; an empty action restores the real one.
std::function<void()> SetEndProgramAction(std::function<void()> action);

}  // namespace ui
