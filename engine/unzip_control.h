#pragma once
// The unzip side of the archive engine. A window hosts one instance and drives
// it through numbered settings and request codes; each instance keeps its own
// settings, open archive and walk position. Setting the request runs it to its
// end before returning. A request that fails throws common::Failure.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/drive_map.h"
#include "engine/crypto/passwords.h"
#include "engine/io/progress.h"

namespace engine {

// Request codes of setting 34.
inline constexpr int kUnzipCount = 1;
inline constexpr int kUnzipNext = 2;
inline constexpr int kUnzipExtract = 8;

// Whether a failure of kUnzipExtract concerns that entry alone (its header,
// data, method, cipher, name or password), so a walk may go on with the
// next entry; the others (the destination, the disk, a stop) end a walk.
bool FailsOneEntry(int number);

class UnzipControl {
 public:
  UnzipControl();
  ~UnzipControl();
  UnzipControl(const UnzipControl&) = delete;
  UnzipControl& operator=(const UnzipControl&) = delete;

  // Setting 1: the archive, bare. Setting the same path again keeps the walk.
  void setArchivePath(const std::string& path);
  // Setting 2: the entry to extract, quoted; "\" matches a stored "/". An exact
  // name wins; only when no entry has that name is it taken as a wildcard.
  void setEntrySpec(const std::string& spec);
  // Setting 4: the destination directory, quoted; a bare drive ("C:") is its root.
  void setTargetDir(const std::string& dir);
  // Setting 10: overwrite existing files. When false an existing file is left alone.
  void setOverwrite(bool overwrite);
  // Setting 13: true drops the stored paths on extraction.
  void setDropPaths(bool drop);
  // The password tried first on encrypted entries; empty means none. It is
  // never logged or shown, and wiped when replaced or when the instance goes.
  void setPassword(const std::string& password);
  // Asked, with the entry's name as stored, when no password is set or the
  // one tried is wrong; std::nullopt means the user cancelled. A password
  // that opened an entry is kept and tried first for the next ones of the
  // same archive, so a run asks once.
  void setPasswordPrompt(std::function<std::optional<Secret>(const std::string& entry_name)> prompt);
  // The same, but a wrong answer asks again, with `again` true, until one
  // opens the entry or the user cancels.
  void setPasswordPrompt(std::function<std::optional<Secret>(const std::string& entry_name, bool again)> prompt);
  // Not a numbered setting: the drives that the paths of the settings are
  // resolved through, an unchanging snapshot the window takes on the GUI
  // thread (common::DriveMap::Snapshot()) before it starts a request. Until
  // one is handed, a path setting that changes takes a snapshot itself, on the
  // thread that sets it; a request never reads the process-wide map.
  void setDrives(std::shared_ptr<const common::DriveMap> drives);
  // Setting 34: kUnzipCount, kUnzipNext or kUnzipExtract.
  // kUnzipCount throws only common::Failure(kStopped), when stopped (the
  // recovery of a damaged archive is long): an unreadable archive gives a
  // non-zero resultCode() and an entryCount() of 0.
  void setRequest(int request);

  // Not a numbered setting: `hook` hears how far the extractions have got, in
  // bytes of plain data, from the thread running the request. A count starts
  // it over at (0, the plain size of every entry); each extraction then adds
  // the entries it wrote or left alone. Set it before the count. Empty: nobody is told.
  void setProgress(ProgressHook hook);

  // Not a numbered setting: once `*stop` holds true, a running request ends
  // as soon as it safely can by throwing common::Failure(kStopped). The host
  // owns the flag, keeps it alive while the control lives, and clears it
  // before its next run. Null: nothing stops a request.
  void setStopFlag(const std::atomic<bool>* stop);
  // Lets go of what extractions hold open (the archive file, the destination
  // and its directories, worker threads and their memory) once a run has
  // ended, however it ended. The listing stays; the next extraction reopens them.
  // A file a stopped run gave up may take a moment more to close, off the
  // caller's thread (a large one's blocks take a while to free).
  void endRun();
  int resultCode() const;            // 24: 0 after a count of a readable archive
  // Why the last count found the archive unreadable ("" when it was readable),
  // without the archive's path: "The archive is damaged: ...".
  std::string resultText() const;
  std::int64_t entryCount() const;   // 16
  std::string entryName() const;     // 32: as stored, "/" between parts, UTF-8
  std::int64_t packedSize() const;   // 27
  std::string entryDate() const;     // 31: local time, "YYYY-MM-DD HH:MM"
  std::int64_t plainSize() const;    // 26
  // After a count: whether the archive's central directory was unreadable and
  // its entries (entryCount() of them) were recovered from their local
  // headers, and how many entries were seen or counted but lost: cut short,
  // or of a size or data that could not be confirmed. Those are not listed.
  bool recovered() const;
  std::int64_t lostCount() const;
  // After a count that recovered entries: whether the archive's end is
  // missing, so that entries past those counted lost may be gone too.
  bool endMissing() const;
  // After a count that failed on a split archive with a part not beside it:
  // that part's file name ("a.z02"). Empty otherwise.
  std::string missingPart() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace engine
