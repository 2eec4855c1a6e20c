#pragma once
// The two page commands of the add-on list: the status of every add-on, and installing one.
#include <expected>
#include <string>
#include <vector>

#include "commands/app_context.hpp"
#include "engine/update_check.hpp"

namespace corvane {

// Waits for the install lock only after the settings test and the catalogue fetch, and holds it
// for exactly the install.
std::expected<void, std::string> perform_update(AppContext& app, const std::string& addon_id,
                                                const std::string& download_url,
                                                const std::string& version);

// Takes no lock: it may run beside an install or another check.
std::expected<std::vector<AddonStatus>, std::string> check_for_updates(AppContext& app);

}  // namespace corvane
