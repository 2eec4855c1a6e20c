#pragma once
// The page's add-on commands: the update check and one install under the install lock.
// Placeholder until the add-on commands land; the dispatcher is written against these two.
#include <expected>
#include <string>
#include <vector>

#include "commands/app_context.hpp"
#include "engine/update_check.hpp"

namespace corvane {

std::expected<void, std::string> perform_update(AppContext& app, const std::string& addon_id,
                                                const std::string& download_url,
                                                const std::string& version);

std::expected<std::vector<AddonStatus>, std::string> check_for_updates(AppContext& app);

}  // namespace corvane
