// Tarvo: a small desktop ZIP archive tool. The main window is the start-up
// window; nothing of the program runs before it.

#include <QApplication>
#include <QObject>
#include <cstdio>
#include <cstdlib>

#include "common/local_time.h"
#include "main_window/tesk_form.h"
#include "ui/app_icon.h"
#include "ui/form_instance.h"
#include "ui/launcher_entry.h"
#include "ui/program.h"

namespace {

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Without a display Qt aborts with a message about platform plugins; say what is wrong.
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "Tarvo needs a graphical display: no DISPLAY or WAYLAND_DISPLAY is set.\n"
                 "Run it under X (DISPLAY) or Wayland; without either, a virtual display\n"
                 "(Debian package xvfb) will do: xvfb-run -a tarvo\n");
    return 1;
  }
  common::ReadTimeZoneOnce();
  QApplication app(argc, argv);
  // The name only: a display name would be appended to every window title.
  QApplication::setApplicationName("Tarvo");
  // Lets a Wayland compositor or a dock match the windows to the installed entry and its icon.
  QGuiApplication::setDesktopFileName(ui::kDesktopFileId);
  // Every window and box of the program carries its icon.
  QApplication::setWindowIcon(ui::AppIcon());

  auto& main = main_window::TeskForm::Get();
  // Closing the main window ends the program, hidden windows and all.
  QObject::connect(&main, &QObject::destroyed, [] { ui::EndProgram(); });
  main.Show();
  const int code = app.exec();
  ui::DestroyAllForms();
  return code;
}
