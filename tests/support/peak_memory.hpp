#pragma once
// The peak resident memory of a process over a stretch of a test, read from /proc: writing "5" to
// /proc/PID/clear_refs sets the process's peak back to what it holds now, so a peak reached
// earlier in the test run does not count.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>

namespace corvane::testing {

// What holding a body of some size may cost on top of it: TLS and transfer buffers, the threads'
// stacks, allocator slack.
inline constexpr std::uint64_t memory_slack = 4u << 20;

class PeakMemory {
 public:
  // Starts watching `pid`, 0 for this process.
  explicit PeakMemory(pid_t pid = 0);

  // Whether the peak has risen by no more than `bytes` since the watch began, over what the
  // process held then. Always true under AddressSanitizer, whose quarantine keeps freed blocks
  // resident, so that a peak there says nothing about what the program holds.
  ::testing::AssertionResult rose_at_most(std::uint64_t bytes) const;

 private:
  pid_t pid_;
  std::uint64_t start_;
};

}  // namespace corvane::testing
