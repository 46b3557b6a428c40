#include "engine/zip_control.h"

#include <cstdint>

#include "common/drive_map.h"
#include "common/failure.h"
#include "common/path_text.h"
#include "engine/added_file_source.h"
#include "engine/archive_commit.h"
#include "engine/compression_choice.h"
#include "engine/item_spec.h"
#include "engine/libzip_handles.h"
#include "engine/parallel_deflate.h"

namespace engine {

namespace {

// Info-ZIP's extended timestamp: keeps the time to the second, in UTC.
constexpr zip_uint16_t kExtendedTimestamp = 0x5455;

bool IsUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0xC0) != 0x80) return false;
    }
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

void Check(zip_t* archive, int result, const ItemFile& file) {
  if (result != 0) throw FailureFromArchive(archive, common::kInternalError, "Cannot add " + file.windows_path);
}

zip_flags_t NameEncoding(const std::string& name) { return IsUtf8(name) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS; }

// A replacing add leaves the entry's method to libzip's default (deflate)
// unless told otherwise, and telling it the old entry's own method is only
// heard before anything else about the entry changed: then libzip forgets the
// replacement's default and takes the old method up again. Without this a
// stored entry replaced by a file deflate does not shrink would be deflated.
void KeepOldMethod(zip_t* archive, zip_uint64_t index) {
  zip_stat_t old;
  zip_stat_init(&old);
  if (zip_stat_index(archive, index, ZIP_FL_UNCHANGED, &old) != 0) return;  // a new entry
  if ((old.valid & ZIP_STAT_COMP_METHOD) == 0) return;
  if (old.comp_method != ZIP_CM_STORE && old.comp_method != ZIP_CM_DEFLATE) return;
  zip_set_file_compression(archive, index, old.comp_method, 0);
}

void AddFile(zip_t* archive, ParallelDeflate& deflate, size_t position, FirstFailure* failures,
             ProgressCounter* progress) {
  const ItemFile& file = deflate.File(position);
  // A large file streams through libzip's deflate, chosen by its start;
  // libzip's default level would be 9, the usual one is 6. The others' method
  // is set by their source once deflated.
  bool ahead = deflate.Takes(position);
  zip_int32_t method = ahead || !DeflateHelps(file) ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
  zip_source_t* source =
      ahead ? deflate.CreateSource(archive, position, failures, progress)
            : CreateAddedFileSource(archive, file, failures, progress);
  zip_int64_t added =
      zip_file_add(archive, file.entry_name.c_str(), source, ZIP_FL_OVERWRITE | NameEncoding(file.entry_name));
  if (added < 0) {
    zip_source_free(source);
    throw FailureFromArchive(archive, common::kInternalError, "Cannot add " + file.windows_path);
  }
  auto index = static_cast<zip_uint64_t>(added);
  if (ahead) {
    deflate.SetEntry(position, index);
    KeepOldMethod(archive, index);
  } else {
    // First, for the reason KeepOldMethod gives.
    Check(archive, zip_set_file_compression(archive, index, method, kDeflateLevel), file);
  }

  // A replaced entry would otherwise keep the old file's extra fields and encryption.
  Check(archive, zip_file_extra_field_delete(archive, index, ZIP_EXTRA_FIELD_ALL, ZIP_FL_LOCAL | ZIP_FL_CENTRAL),
        file);
  Check(archive, zip_file_set_encryption(archive, index, ZIP_EM_NONE, nullptr), file);
  Check(archive, zip_file_set_mtime(archive, index, file.info.st_mtime, 0), file);
  // Unix mode in the high half; the DOS read-only bit for Windows readers.
  zip_uint32_t attributes = (static_cast<zip_uint32_t>(file.info.st_mode) & 0xFFFF) << 16;
  if ((file.info.st_mode & S_IWUSR) == 0) attributes |= 0x01;
  Check(archive, zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, attributes), file);
  if (file.info.st_mtime >= 0 && file.info.st_mtime <= INT32_MAX) {
    auto time = static_cast<std::uint32_t>(file.info.st_mtime);
    zip_uint8_t field[5] = {1, static_cast<zip_uint8_t>(time), static_cast<zip_uint8_t>(time >> 8),
                            static_cast<zip_uint8_t>(time >> 16), static_cast<zip_uint8_t>(time >> 24)};
    zip_int16_t added_field = zip_file_extra_field_set(archive, index, kExtendedTimestamp, ZIP_EXTRA_FIELD_NEW,
                                                       field, sizeof(field), ZIP_FL_LOCAL | ZIP_FL_CENTRAL);
    if (added_field < 0) Check(archive, -1, file);
  }
}

void AddItem(const std::string& archive_text, const std::string& item, ProgressCounter& progress) {
  if (archive_text.empty()) throw common::Failure(common::kNotAnArchive, "No archive was named");
  auto& drives = common::DriveMap::Current();
  std::string archive_path = drives.FullPath(archive_text);
  ArchiveFile target(drives.ToNative(archive_path), archive_path);
  std::vector<ItemFile> files = ExpandItem(item, target.identity());

  // Declared before the archive handle, which holds sources that use them.
  FirstFailure failures;
  std::uint64_t total = target.size();
  for (const ItemFile& file : files) total += static_cast<std::uint64_t>(file.info.st_size);
  progress.Start(total);
  target.SetProgress(&progress);

  ParallelDeflate deflate(files);
  ArchiveHandle archive = target.Open();
  for (size_t i = 0; i < files.size(); ++i) AddFile(archive.get(), deflate, i, &failures, &progress);
  try {
    CommitArchive(std::move(archive), "Cannot write the archive " + archive_path);
  } catch (const common::Failure&) {
    // A source's own failure names the file; libzip's code alone would not.
    if (failures.failure) throw *failures.failure;
    throw;
  }
  progress.Finish();
}

}  // namespace

struct ZipControl::State {
  std::string archive_path;
  std::string item_spec;
  ProgressCounter progress;
};

ZipControl::ZipControl() : state_(std::make_unique<State>()) {}
ZipControl::~ZipControl() = default;

void ZipControl::setArchivePath(const std::string& path) { state_->archive_path = path; }

void ZipControl::setItemSpec(const std::string& spec) { state_->item_spec = spec; }

void ZipControl::setRequest(int request) {
  if (request != kZipAdd) {
    throw common::Failure(common::kBadRequest, "Unknown request " + std::to_string(request));
  }
  AddItem(common::Unquoted(state_->archive_path), common::Unquoted(state_->item_spec), state_->progress);
}

void ZipControl::setProgress(ProgressHook hook) { state_->progress.SetHook(std::move(hook)); }

}  // namespace engine
