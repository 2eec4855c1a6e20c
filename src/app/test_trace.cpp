/*
 * Appends each traced line to the file CORVANE_TEST_TRACE names, opened once on first use; outside
 * test builds the call does nothing.
 */
#include "app/test_trace.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace corvane {

void trace_for_tests([[maybe_unused]] std::string_view line) {
#ifdef CORVANE_TEST_HOOKS
  static FILE* trace = [] {
    const char* path = std::getenv("CORVANE_TEST_TRACE");
    return path && *path ? std::fopen(path, "a") : nullptr;
  }();
  if (trace == nullptr) return;
  std::fprintf(trace, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(trace);
#endif
}

}  // namespace corvane
