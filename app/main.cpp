// Tarvo: a small desktop ZIP archive tool. The main window is the start-up
// window; nothing of the program runs before it but reading the command line.

#include <QApplication>
#include <QObject>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "common/local_time.h"
#include "main_window/tesk_form.h"
#include "ui/app_icon.h"
#include "ui/drive_watcher.h"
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

constexpr const char* kUsage =
    "Usage: tarvo [OPTION] [FILE]\n"
    "Open, extract and create ZIP archives.\n"
    "\n"
    "With FILE, a ZIP archive or a self-extracting .exe, the program opens it\n"
    "as if it had been chosen with \"Open a .ZIP file.\".\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n";

// What the command line asks for: the archive to open (empty for none), or
// an exit code when the program is done before any window.
struct CommandLine {
  std::string file;
  std::optional<int> exit_code;
};

CommandLine ReadCommandLine(int argc, char** argv) {
  CommandLine line;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!options_ended && arg[0] == '-' && arg[1] != '\0') {
      if (std::strcmp(arg, "--") == 0) {
        options_ended = true;
      } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
        std::fputs(kUsage, stdout);
        line.exit_code = 0;
        return line;
      } else if (std::strcmp(arg, "--version") == 0) {
        std::printf("tarvo %s\n", TARVO_VERSION);
        line.exit_code = 0;
        return line;
      } else {
        std::fprintf(stderr, "tarvo: unknown option '%s' (try 'tarvo --help')\n", arg);
        line.exit_code = 2;
        return line;
      }
    } else if (line.file.empty()) {
      line.file = arg;
    } else {
      std::fprintf(stderr, "tarvo: one file at a time: '%s' after '%s'\n", arg, line.file.c_str());
      line.exit_code = 2;
      return line;
    }
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = ReadCommandLine(argc, argv);
  if (line.exit_code) return *line.exit_code;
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

  // A volume mounted or taken away while the program runs comes and goes in the drive lists.
  ui::DriveWatcher drive_watcher;

  auto& main = main_window::TeskForm::Get();
  // Closing the main window ends the program, hidden windows and all.
  QObject::connect(&main, &QObject::destroyed, [] { ui::EndProgram(); });
  main.Show();
  if (!line.file.empty()) {
    // Once the window is up: the open's boxes belong over it.
    const QString file = QString::fromLocal8Bit(line.file);
    QMetaObject::invokeMethod(&main, [&main, file] { main.OpenFile(file); }, Qt::QueuedConnection);
  }
  const int code = app.exec();
  // Every window goes, and with it its engine instance: a run it held is over
  // and its files are closed.
  ui::DestroyAllForms();
  // Nothing is left to save. Taking Qt down piece by piece would end the
  // display and D-Bus connections one round trip at a time and join their
  // threads, which on a busy machine kept the process alive for a second
  // after its windows had gone; the kernel closes them at once.
  std::fflush(nullptr);
  std::_Exit(code);
}
