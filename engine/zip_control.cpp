#include "engine/zip_control.h"

#include "common/drive_map.h"
#include "common/failure.h"
#include "common/path_text.h"
#include "engine/io/failure_edge.h"
#include "engine/io/late_close.h"
#include "engine/write/archive_update.h"
#include "engine/item_spec.h"

namespace engine {

namespace {

void AddItem(const std::string& archive_text, const std::string& item, const common::DriveMap& drives,
             ProgressCounter& progress, StopFlag stop, LateClose& discards) {
  if (archive_text.empty()) throw common::Failure(common::kNotAnArchive, "No archive was named");
  std::string archive_path = drives.FullPath(archive_text);
  ArchiveUpdate target(drives.ToNative(archive_path), archive_path);
  target.Write(ExpandItem(item, target.identity(), drives), progress, stop, &discards);
}

}  // namespace

struct ZipControl::State {
  std::string archive_path;
  std::string item_spec;
  ProgressCounter progress;
  const std::atomic<bool>* stop = nullptr;
  std::shared_ptr<const common::DriveMap> drives;
  bool drives_handed = false;
  // A stopped add's new file is closed here while its failure is reported.
  LateClose discards;

  void PathChanged() {
    if (!drives_handed) drives = common::DriveMap::Snapshot();
  }
};

ZipControl::ZipControl() : state_(std::make_unique<State>()) {}
ZipControl::~ZipControl() = default;

void ZipControl::setArchivePath(const std::string& path) {
  state_->archive_path = path;
  state_->PathChanged();
}

void ZipControl::setItemSpec(const std::string& spec) {
  state_->item_spec = spec;
  state_->PathChanged();
}

void ZipControl::setDrives(std::shared_ptr<const common::DriveMap> drives) {
  state_->drives_handed = drives != nullptr;
  state_->drives = std::move(drives);
  if (!state_->drives_handed) state_->PathChanged();
}

void ZipControl::setRequest(int request) {
  if (request != kZipAdd) {
    throw common::Failure(common::kBadRequest, "Unknown request " + std::to_string(request));
  }
  state_->discards.Wait();
  if (state_->stop && state_->stop->load()) throw common::Failure(common::kStopped, "Stopped.");
  if (!state_->drives) throw common::Failure(common::kNotAnArchive, "No archive was named");  // no path set yet
  OnlyFailures([&] {
    AddItem(common::Unquoted(state_->archive_path), common::Unquoted(state_->item_spec), *state_->drives,
            state_->progress, state_->stop, state_->discards);
  });
}

void ZipControl::setProgress(ProgressHook hook) { state_->progress.SetHook(std::move(hook)); }

void ZipControl::setStopFlag(const std::atomic<bool>* stop) { state_->stop = stop; }

}  // namespace engine
