/*
 * The constructor resets the process's resident peak through clear_refs and records its current
 * VmRSS. rose_at_most later reads VmHWM and compares the rise above that start with a bound. It
 * returns a gtest assertion result that carries both numbers on failure.
 */
#include "support/peak_memory.hpp"

#include <fstream>
#include <stdexcept>
#include <string>

namespace corvane::testing {
namespace {

std::string proc_file(pid_t pid, const char* name) {
  // pid 0 selects /proc/self.
  return (pid == 0 ? std::string("/proc/self") : "/proc/" + std::to_string(pid)) + "/" + name;
}

// A "Name:   N kB" line of /proc/PID/status, in bytes.
std::uint64_t status_bytes(pid_t pid, const std::string& name) {
  std::ifstream status(proc_file(pid, "status"));
  for (std::string line; std::getline(status, line);) {
    // For "VmRSS:    1234 kB", the text after the colon is "    1234 kB". stoull skips the blanks
    // and stops at the space, giving 1234 * 1024 = 1263616 bytes.
    if (line.starts_with(name + ":")) return std::stoull(line.substr(name.size() + 1)) * 1024;
  }
  throw std::runtime_error("no " + name + " in " + proc_file(pid, "status"));
}

}  // namespace

PeakMemory::PeakMemory(pid_t pid) : pid_(pid) {
  std::ofstream clear(proc_file(pid, "clear_refs"));
  clear << "5";
  clear.close();
  // Checked after close, so a write that fails only when flushed is still caught.
  if (!clear) throw std::runtime_error("cannot reset the peak in " + proc_file(pid, "clear_refs"));
  start_ = status_bytes(pid, "VmRSS");
}

::testing::AssertionResult PeakMemory::rose_at_most(std::uint64_t bytes) const {
#if defined(__SANITIZE_ADDRESS__)
  (void)bytes;
  return ::testing::AssertionSuccess() << "not measured under AddressSanitizer";
#else
  const std::uint64_t peak = status_bytes(pid_, "VmHWM");
  // If the peak is below the start because memory was freed, the rise is 0 instead of wrapping
  // around.
  const std::uint64_t rise = peak > start_ ? peak - start_ : 0;
  if (rise <= bytes) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the peak rose by " << rise << " bytes, more than " << bytes;
#endif
}

}  // namespace corvane::testing
