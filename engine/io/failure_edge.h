#pragma once
// Where the engine meets its host: whatever a library or the standard
// library throws leaves as common::Failure, the one type the windows catch.

#include <exception>
#include <new>
#include <string>

#include "common/failure.h"

namespace engine {

// Runs `work` and gives back what it gives; a std::bad_alloc or other
// standard exception becomes common::Failure(kInternalError).
template <class Work>
auto OnlyFailures(Work&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const common::Failure&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw common::Failure(common::kInternalError, "Not enough memory.");
  } catch (const std::exception& error) {
    throw common::Failure(common::kInternalError, std::string("Internal error: ") + error.what());
  }
}

}  // namespace engine
