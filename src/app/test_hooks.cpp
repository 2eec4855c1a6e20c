#include "app/test_hooks.hpp"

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

namespace corvane {

bool run_test_command([[maybe_unused]] AppShell& shell, [[maybe_unused]] std::string_view command,
                      [[maybe_unused]] const nlohmann::json& args) {
#ifdef CORVANE_TEST_HOOKS
  if (command != "test_emit" || !args.is_object()) return false;
  shell.emit_event(args.value("event", std::string()),
                   args.value("payload", nlohmann::json()).dump());
  return true;
#else
  return false;
#endif
}

}  // namespace corvane
