#pragma once
// Closes the descriptors of discarded files off the caller's thread. The last
// close of a large unlinked file frees its blocks, and the kernel first waits
// for the writes still under way: most of a second for a gigabyte, which a
// stopped add should not make the user wait for.
//
//   LateClose discards;               // outlives the files handed to it
//   discards.Close(std::move(fd));    // returns at once
//   discards.Wait();                  // every descriptor closed, threads ended

#include <thread>
#include <vector>

#include "engine/io/unique_fd.h"

namespace engine {

class LateClose {
 public:
  LateClose() = default;
  ~LateClose() { Wait(); }
  LateClose(const LateClose&) = delete;
  LateClose& operator=(const LateClose&) = delete;

  void Close(UniqueFd fd);
  void Wait();

 private:
  std::vector<std::thread> closing_;
};

}  // namespace engine
