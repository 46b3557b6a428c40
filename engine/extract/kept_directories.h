#pragma once
// The directories files went to lately, kept open between entries: entries of
// one directory need not follow one another in an archive, and opening the
// path again for every file costs a lookup a part.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/io/unique_fd.h"

namespace engine {

struct KeptDirectory {
  std::string parts;  // the parent's parts, joined by "/"
  UniqueFd fd;
  dev_t device = 0;
  std::uint64_t used = 0;  // when last used, for evicting the oldest
};

class KeptDirectories {
 public:
  // The open directory for the file `parts` names below `root_fd` (made when
  // missing), and the file system it is on. Throws common::Failure as
  // OpenDirectoryUnder does.
  const KeptDirectory& For(int root_fd, const std::string& shown_root, const std::vector<std::string>& parts);

  // Whether something has the name of the file `parts` names already. Only
  // looks: a missing directory means nothing is there, and one that cannot
  // be opened is left for the write to report.
  bool Holds(int root_fd, const std::vector<std::string>& parts);
  // Closes every directory kept.
  void Forget();

 private:
  int root_ = -1;
  std::vector<KeptDirectory> directories_;
  std::uint64_t clock_ = 0;
  std::string key_;

  // The parent's parts of the file `parts` names, joined by "/", in key_.
  void KeyFor(const std::vector<std::string>& parts);
};

}  // namespace engine
