#pragma once
// The zip side of the archive engine. Setting the request runs the add to its
// end before returning; a failed add throws common::Failure and leaves an
// existing archive exactly as it was.

#include <atomic>
#include <memory>
#include <string>

#include "common/drive_map.h"
#include "engine/io/progress.h"

namespace engine {

// Request code of setting 40.
inline constexpr int kZipAdd = 4;

class ZipControl {
 public:
  ZipControl();
  ~ZipControl();
  ZipControl(const ZipControl&) = delete;
  ZipControl& operator=(const ZipControl&) = delete;

  // Setting 1: the target archive, quoted. Created by the first add.
  void setArchivePath(const std::string& path);
  // Setting 2: the item, quoted: a file, a directory (its files), or a wildcard.
  void setItemSpec(const std::string& spec);
  // Not a numbered setting: the drives that the paths of the settings are
  // resolved through, an unchanging snapshot the window takes on the GUI
  // thread (common::DriveMap::Snapshot()) before it starts a request. Until
  // one is handed, a path setting that changes takes a snapshot itself, on the
  // thread that sets it; a request never reads the process-wide map.
  void setDrives(std::shared_ptr<const common::DriveMap> drives);
  // Setting 40: kZipAdd adds each file the item names, without entering
  // subdirectories. Stored names are the full path without drive and leading
  // "\", with "/" separators; a name already in the archive is replaced.
  void setRequest(int request);

  // Not a numbered setting: `hook` hears how far each add has got, from the
  // thread running it: the bytes read of the existing archive and of the
  // files added, out of their sizes. Empty: nobody is told.
  void setProgress(ProgressHook hook);
  // Not a numbered setting: once `*stop` holds true, a running request ends
  // as soon as it safely can by throwing common::Failure(kStopped). The host
  // owns the flag, keeps it alive while the control lives, and clears it
  // before its next run. Null: nothing stops a request.
  void setStopFlag(const std::atomic<bool>* stop);


 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace engine
