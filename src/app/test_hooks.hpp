#pragma once
// What the test build of the program (corvane-updater-test) adds, and nothing else does (all are
// no-ops in corvane-updater):
// - with CORVANE_TEST_TRACE naming a file, one line per page call is appended to it
//   ("call OP COMMAND ARGS"), so that tests see what reached the program;
// - the page's command "test_emit" {event, payload} sends that application event back to it;
// - CORVANE_TEST_CATALOGUE_URL, _GITHUB_API, _STATS_URL and _UPDATER_URL replace the servers,
//   and CORVANE_TEST_CA_FILE adds a trusted CA, so that tests talk to local servers only;
//   CORVANE_TEST_UPDATER_PUBKEY replaces the key that verifies the program's own update.
#include <nlohmann/json.hpp>
#include <string_view>

#include "builtin/builtin_config.hpp"
#include "engine/endpoints.hpp"
#include "platform/platform.hpp"

namespace corvane {

void trace_for_tests(std::string_view line);

// True when `command` was the test command and has been handled.
// The build's servers, or the tests' own.
Endpoints program_endpoints();

// The built-in self-update settings, or the tests' own server and key.
UpdaterSettings updater_settings_for_tests(UpdaterSettings settings);

bool run_test_command(AppShell& shell, std::string_view command, const nlohmann::json& args);

}  // namespace corvane
