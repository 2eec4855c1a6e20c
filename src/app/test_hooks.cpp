/*
 * Test-only overrides read from environment variables, compiled only when CORVANE_TEST_HOOKS is
 * defined; otherwise each function returns its input or the defaults unchanged.
 */
#include "app/test_hooks.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/http_client.hpp"

namespace corvane {

void trace_for_tests([[maybe_unused]] std::string_view line) {
#ifdef CORVANE_TEST_HOOKS
  // Opened once for appending, on the first call; an unset or empty variable or a failed open
  // leaves it null, and every call then returns at once.
  static FILE* trace = [] {
    const char* path = std::getenv("CORVANE_TEST_TRACE");
    return path && *path ? std::fopen(path, "a") : nullptr;
  }();
  if (trace == nullptr) return;
  // Printed by length because the view need not end in a zero byte; flushed so that each line is
  // in the file at once.
  std::fprintf(trace, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(trace);
#endif
}

}  // namespace corvane

namespace corvane {

Endpoints program_endpoints() {
  Endpoints endpoints;
#ifdef CORVANE_TEST_HOOKS
  // An unset or empty variable leaves its field as built.
  const std::pair<const char*, std::string*> replaced[] = {
      {"CORVANE_TEST_CATALOGUE_URL", &endpoints.catalogue_url},
      {"CORVANE_TEST_GITHUB_API", &endpoints.github_api},
      {"CORVANE_TEST_STATS_URL", &endpoints.stats_url},
      {"CORVANE_TEST_UPDATER_URL", &endpoints.updater_url},
  };
  for (const auto& [name, value] : replaced)
    if (const char* text = std::getenv(name); text && *text) *value = text;
  if (const char* ca = std::getenv("CORVANE_TEST_CA_FILE"); ca && *ca) {
    http::ClientSettings settings = http::client_settings();
    settings.extra_ca_file = ca;
    http::set_client_settings(settings);
  }
#endif
  return endpoints;
}

UpdaterSettings updater_settings_for_tests(UpdaterSettings settings) {
#ifdef CORVANE_TEST_HOOKS
  // The test server replaces the whole endpoint list with this one entry.
  if (const char* url = std::getenv("CORVANE_TEST_UPDATER_URL"); url && *url)
    settings.endpoints = {url};
  if (const char* key = std::getenv("CORVANE_TEST_UPDATER_PUBKEY"); key && *key)
    settings.pubkey = key;
#endif
  return settings;
}

bool run_test_command([[maybe_unused]] AppShell& shell, [[maybe_unused]] std::string_view command,
                      [[maybe_unused]] const nlohmann::json& args) {
#ifdef CORVANE_TEST_HOOKS
  // A missing event is sent as an empty name, and a missing payload as the text null.
  if (command != "test_emit" || !args.is_object()) return false;
  shell.emit_event(args.value("event", std::string()),
                   args.value("payload", nlohmann::json()).dump());
  return true;
#else
  return false;
#endif
}

}  // namespace corvane
