// tarvo_flows: runs one of Tarvo's flows end to end through its real windows,
// offscreen, and prints the seconds the flow took: from the click that starts
// it to the message box that ends it. Start-up, window creation and teardown
// are outside the figure, so scripts/bench can set it beside command-line tools.
//
//   tarvo_flows open ARCHIVE
//   tarvo_flows extract ARCHIVE DESTDIR [--drop-paths]
//   tarvo_flows add ARCHIVE DIR [DIR...]        (adds "DIR\*.*", one request a DIR)
//   tarvo_flows engine-extract ARCHIVE DESTDIR  (the engine's walk, no window)
//
// Paths are native; the flows get them in Windows form through the drive map.
// The figure goes to stdout; what the flow showed, and failures, to stderr.

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/drive_map.h"
#include "common/failure.h"
#include "common/local_time.h"
#include "common/path_text.h"
#include "add/form2.h"
#include "engine/unzip_control.h"
#include "extract/form1.h"
#include "main_window/tesk_form.h"
#include "ui/dialogs.h"
#include "ui/form_instance.h"
#include "ui/scripted_dialogs.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Shown = ui::ScriptedDialogs::Shown;

int Usage() {
  std::fprintf(stderr,
               "usage: tarvo_flows open ARCHIVE\n"
               "       tarvo_flows extract ARCHIVE DESTDIR [--drop-paths]\n"
               "       tarvo_flows add ARCHIVE DIR [DIR...]\n"
               "       tarvo_flows engine-extract ARCHIVE DESTDIR [--drop-paths]\n");
  return 2;
}

// The Windows form of a native path; the flows speak nothing else.
std::string WindowsPath(const fs::path& native) {
  const std::string windows = common::DriveMap::Current().ToWindows(fs::absolute(native));
  if (windows.empty()) throw std::runtime_error("no drive holds " + native.string());
  return windows;
}

// Answers every box from a script and stops the clock when `last` has shown `times` times.
class Stopwatch {
 public:
  explicit Stopwatch(QString last, int times = 1) : last_(std::move(last)), left_(times) {
    dialogs_.OnShow([this](const Shown& shown) {
      if (!stopped_ && shown.kind == Shown::Kind::kMessage && shown.text == last_ && --left_ == 0) {
        stopped_ = Clock::now();
      }
    });
  }

  ui::ScriptedDialogs& dialogs() { return dialogs_; }
  void Start() { started_ = Clock::now(); }

  // Prints the seconds to stdout, or what showed instead to stderr.
  int Report() const {
    if (!stopped_) {
      std::fprintf(stderr, "tarvo_flows: \"%s\" never showed; the flow showed:\n",
                   qPrintable(last_));
      for (const Shown& shown : dialogs_.shown())
        std::fprintf(stderr, "  [%s] %s\n", qPrintable(shown.title), qPrintable(shown.text));
      return 1;
    }
    std::printf("%.6f\n", std::chrono::duration<double>(*stopped_ - started_).count());
    std::fflush(stdout);
    return 0;
  }

 private:
  QString last_;
  int left_;
  ui::ScriptedDialogs dialogs_;
  Clock::time_point started_;
  std::optional<Clock::time_point> stopped_;
};

// Open: the open dialog answers ARCHIVE; timed up to "Unzip the file?", answered No.
int RunOpen(const fs::path& archive) {
  auto& form = main_window::TeskForm::Get();
  form.Show();
  Stopwatch watch("Unzip the file?");
  watch.dialogs().AnswerFile(QString::fromStdString(fs::absolute(archive).string()));
  watch.dialogs().AnswerMessage(ui::kNo);
  watch.Start();
  form.Command1().click();
  std::fprintf(stderr, "listed %d rows\n", form.ListView1().ListItems().Count());
  return watch.Report();
}

// Extract: the main window names ARCHIVE, Form1's directory list is moved to
// DESTDIR as a double-click would, Check1 as asked; timed from the click on
// "Unzip to the chosen directory" up to "Extraction complete".
int RunExtract(const fs::path& archive, const fs::path& dest, bool drop_paths) {
  auto& main = main_window::TeskForm::Get();
  main.Show();
  main.Text1().setText(QString::fromStdString(WindowsPath(archive)));
  auto& form = extract::Form1::Get();
  form.Show();
  form.Dir1().SetPath(WindowsPath(dest));
  form.Check1().setChecked(drop_paths);
  std::fprintf(stderr, "destination %s\n", qPrintable(form.Text1().text()));
  Stopwatch watch("Extraction complete");
  watch.Start();
  form.Command1().click();
  return watch.Report();
}

// Add: Form2's target is ARCHIVE and its item "DIR\*.*", typed; timed from the
// click on "Add specified file or wildcard" up to "File(s) added to .Zip file!".
// Several DIRs are added one request after another, as a user would, and
// timed together.
int RunAdd(const fs::path& archive, const std::vector<std::string>& dirs) {
  main_window::TeskForm::Get().Show();
  auto& form = add::Form2::Get();
  form.Text2().setText(QString::fromStdString(WindowsPath(archive)));
  form.Show();
  Stopwatch watch("File(s) added to .Zip file!", static_cast<int>(dirs.size()));
  watch.Start();
  for (const auto& dir : dirs) {
    form.Text1().setText(QString::fromStdString(WindowsPath(dir) + "\\*.*"));
    form.Command2().click();
  }
  return watch.Report();
}

// The extraction run's own walk on a bare engine instance: count, then for each
// entry next and extract by its quoted name. Set beside "extract", it shows
// what the window adds to the engine's time.
int RunEngineExtract(const fs::path& archive, const fs::path& dest, bool drop_paths) {
  const std::string archive_path = WindowsPath(archive);
  const std::string target = common::Quoted(common::StripTrailingBackslash(WindowsPath(dest)));
  const auto started = Clock::now();
  engine::UnzipControl unzip;
  unzip.setArchivePath(archive_path);
  unzip.setRequest(engine::kUnzipCount);
  const std::int64_t count = unzip.entryCount();
  for (std::int64_t k = 1; k <= count; ++k) {
    unzip.setRequest(engine::kUnzipNext);
    unzip.setEntrySpec(common::Quoted(common::ToBackslashes(unzip.entryName())));
    unzip.setOverwrite(true);
    unzip.setTargetDir(target);
    unzip.setDropPaths(drop_paths);
    unzip.setRequest(engine::kUnzipExtract);
  }
  const auto stopped = Clock::now();
  std::printf("%.6f\n", std::chrono::duration<double>(stopped - started).count());
  std::fflush(stdout);
  return 0;
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const std::string& command = args[0];
  const bool drop_paths = args.size() == 4 && args[3] == "--drop-paths";
  if (command == "open" && args.size() == 2) return RunOpen(args[1]);
  if (command == "extract" && (args.size() == 3 || drop_paths)) {
    fs::create_directories(args[2]);
    return RunExtract(args[1], args[2], drop_paths);
  }
  if (command == "add" && args.size() >= 3) return RunAdd(args[1], {args.begin() + 2, args.end()});
  if (command == "engine-extract" && (args.size() == 3 || drop_paths)) {
    fs::create_directories(args[2]);
    return RunEngineExtract(args[1], args[2], drop_paths);
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  common::ReadTimeZoneOnce();  // as the program does
  QApplication app(argc, argv);
  QApplication::setApplicationName("Tarvo");
  int code = 1;
  try {
    code = Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const common::Failure& failure) {
    std::fprintf(stderr, "tarvo_flows: failure %d: %s\n", failure.number(),
                 failure.description().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarvo_flows: %s\n", e.what());
  }
  ui::DestroyAllForms();
  return code;
}
