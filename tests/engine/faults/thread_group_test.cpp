// Worker threads that fail: what a worker throws reaches its owner as a
// common::Failure on the owner's thread, and a start that fails part way
// joins the workers already running instead of ending the process.

#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>

#include <gtest/gtest.h>

#include "common/failure.h"
#include "engine/io/thread_group.h"
#include "tests/engine/faults/fault_support.h"
#include "tests/support/child_process.h"

namespace {

// Each kind of throw, from one of four workers: the owner gets it as a Failure.
TEST(ThreadGroupTest, WhatAWorkerThrowsIsThrownOnTheOwner) {
  struct Case {
    const char* what;
    void (*thrower)();
    int number;
    const char* description;
  };
  const Case cases[] = {
      {"failure", [] { throw common::Failure(common::kDiskFull, "The disk is full."); }, common::kDiskFull,
       "The disk is full."},
      {"memory", [] { throw std::bad_alloc(); }, common::kInternalError, "Not enough memory."},
      {"standard", [] { throw std::length_error("too long"); }, common::kInternalError, "too long"},
      {"other", [] { throw 42; }, common::kInternalError, "A worker thread failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<int> started{0};
    engine::ThreadGroup group;
    group.Start(4, [&] {
      if (started.fetch_add(1) == 2) c.thrower();
    }, [] {});
    group.Join();
    EXPECT_EQ(started.load(), 4);
    try {
      group.ThrowIfFailed();
      ADD_FAILURE() << "nothing thrown";
    } catch (const common::Failure& failure) {
      EXPECT_EQ(failure.number(), c.number);
      EXPECT_EQ(failure.description(), c.description);
    }
  }
  engine::ThreadGroup quiet;
  quiet.Start(2, [] {}, [] {});
  quiet.Join();
  EXPECT_NO_THROW(quiet.ThrowIfFailed());
}

// The process's address space now, in bytes.
std::uint64_t AddressSpace() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) << 10;
  }
  return 0;
}

// Address space for a few thread stacks and no more: a later start fails.
// The workers already running are told to stop and joined, and the owner
// gets a Failure; without that the process would end in std::terminate.
TEST(ThreadGroupTest, AFailedStartJoinsTheWorkersAlreadyRunning) {
  if (fault_testing::kSanitized) GTEST_SKIP() << "the sanitizers reserve address space of their own";
  const testing_support::ChildOutcome outcome = testing_support::RunInChild(
      [] {
        const rlimit limit{AddressSpace() + (std::uint64_t{40} << 20), RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limit) != 0) throw common::Failure(3, "setrlimit failed");
      },
      [] {
        std::mutex mutex;
        std::condition_variable changed;
        bool stop = false;
        int stopped = 0;
        engine::ThreadGroup group;
        try {
          group.Start(
              256,
              [&] {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return stop; });
                ++stopped;
              },
              [&] {
                std::lock_guard<std::mutex> lock(mutex);
                stop = true;
                changed.notify_all();
              });
        } catch (const common::Failure& failure) {
          if (stopped == 0) throw common::Failure(1, "no worker was started and joined");
          throw common::Failure(failure.number(), "joined " + std::to_string(stopped));
        }
        throw common::Failure(2, "every thread started");
      });
  EXPECT_EQ(outcome.number, common::kInternalError) << outcome.description;
}

}  // namespace
