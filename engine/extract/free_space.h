#pragma once
// Refuses an entry that would not fit on its file system, asking each file
// system only now and then: the free space last seen on it, less what was
// written there since, is trusted for a while.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/archive/central_directory.h"

namespace engine {

class FreeSpace {
 public:
  // `entry` is about to be written in the directory `dir_fd`, on `device`.
  // An entry larger than what is thought to be left always asks again
  // before it is refused. Throws common::Failure(kNotEnoughSpace), naming `shown`.
  void Check(int dir_fd, dev_t device, const CentralEntry& entry, const std::string& shown);

 private:
  struct Seen {
    dev_t device = 0;
    std::uint64_t left = 0;
    std::uint64_t written_since_check = 0;
    int files_since_check = 0;
  };
  std::vector<Seen> seen_;
};

}  // namespace engine
