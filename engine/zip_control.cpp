#include "engine/zip_control.h"

#include "common/drive_map.h"
#include "common/failure.h"
#include "common/path_text.h"
#include "engine/write/archive_update.h"
#include "engine/item_spec.h"

namespace engine {

namespace {

void AddItem(const std::string& archive_text, const std::string& item, ProgressCounter& progress) {
  if (archive_text.empty()) throw common::Failure(common::kNotAnArchive, "No archive was named");
  auto& drives = common::DriveMap::Current();
  std::string archive_path = drives.FullPath(archive_text);
  ArchiveUpdate target(drives.ToNative(archive_path), archive_path);
  target.Write(ExpandItem(item, target.identity()), progress);
}

}  // namespace

struct ZipControl::State {
  std::string archive_path;
  std::string item_spec;
  ProgressCounter progress;
  const std::atomic<bool>* stop = nullptr;
};

ZipControl::ZipControl() : state_(std::make_unique<State>()) {}
ZipControl::~ZipControl() = default;

void ZipControl::setArchivePath(const std::string& path) { state_->archive_path = path; }

void ZipControl::setItemSpec(const std::string& spec) { state_->item_spec = spec; }

void ZipControl::setRequest(int request) {
  if (request != kZipAdd) {
    throw common::Failure(common::kBadRequest, "Unknown request " + std::to_string(request));
  }
  if (state_->stop && state_->stop->load()) throw common::Failure(common::kStopped, "Stopped.");
  AddItem(common::Unquoted(state_->archive_path), common::Unquoted(state_->item_spec), state_->progress);
}

void ZipControl::setProgress(ProgressHook hook) { state_->progress.SetHook(std::move(hook)); }

void ZipControl::setStopFlag(const std::atomic<bool>* stop) { state_->stop = stop; }

}  // namespace engine
