// Build tool: photographs the main window with an archive listed, for the
// AppStream metadata. Usage: tarvo_screenshot OUT.png (run on Qt's offscreen
// platform). The archive is made by the program's own add in a temporary
// home, with fixed dates, so every build draws the same picture.

#include <QApplication>
#include <QPixmap>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/drive_map.h"
#include "common/path_text.h"
#include "engine/zip_control.h"
#include "main_window/tesk_form.h"
#include "ui/app_icon.h"
#include "ui/dialogs.h"
#include "ui/form_instance.h"
#include "ui/scripted_dialogs.h"

namespace fs = std::filesystem;

namespace {

void WriteSample(const fs::path& path, std::size_t size) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>('a' + (i * 7 + i / 13) % 26));
  out.close();
  // 2026-06-01 10:30 UTC
  const auto when = std::chrono::sys_seconds(std::chrono::seconds(1780309800));
  fs::last_write_time(path, fs::file_time_type::clock::from_sys(when));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarvo_screenshot OUT.png\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  QApplication::setApplicationName("Tarvo");
  QApplication::setWindowIcon(ui::AppIcon());

  QTemporaryDir home;
  if (!home.isValid()) {
    std::fprintf(stderr, "tarvo_screenshot: no temporary directory\n");
    return 1;
  }
  const fs::path root = home.path().toStdString();
  const struct {
    const char* name;
    std::size_t size;
  } files[] = {
      {"Report/summary.txt", 18432},  {"Report/figures/chart-1.svg", 5120},
      {"Report/figures/chart-2.svg", 6144}, {"Report/data.csv", 96000},
      {"Report/notes.md", 2300},      {"Report/README.txt", 700},
  };
  for (const auto& file : files) WriteSample(root / file.name, file.size);
  common::DriveMap::Install(common::DriveMap::ForMachine(root, {}, root));

  try {
    engine::ZipControl zip;
    zip.setArchivePath(common::Quoted("C:\\Report.zip"));
    zip.setItemSpec(common::Quoted("C:\\Report\\*.*"));
    zip.setRequest(engine::kZipAdd);
    zip.setItemSpec(common::Quoted("C:\\Report\\figures\\*.*"));
    zip.setRequest(engine::kZipAdd);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "tarvo_screenshot: the add failed: %s\n", failure.what());
    return 1;
  }

  auto& form = main_window::TeskForm::Get();
  form.Show();
  {
    // "Unzip the file?" answered No: the window as the user sees it then.
    ui::ScriptedDialogs dialogs;
    dialogs.AnswerMessage(ui::kNo);
    form.OpenFile(QString::fromStdString((root / "Report.zip").string()));
  }
  QApplication::processEvents();
  const bool saved = form.grab().save(out, "PNG");
  ui::DestroyAllForms();
  if (!saved) {
    std::fprintf(stderr, "tarvo_screenshot: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
