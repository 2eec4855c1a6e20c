#pragma once
// The JSON forms of the commands' answers, keys in record order.
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/settings_commands.hpp"
#include "games/game_list.hpp"
#include "settings/app_config.hpp"

namespace corvane {

using AnswerJson = nlohmann::ordered_json;

AnswerJson auto_info_json(const AutoInfo& info);
// Fails with "path contains invalid UTF-8 characters" when an AddOns path is not valid UTF-8.
std::expected<AnswerJson, std::string> game_entries_json(const std::vector<GameEntry>& games);

// Compact text: no blanks, control characters as \b \t \n \f \r or \u00xx, all else unchanged.
std::expected<std::string, std::string> compact_text(const AnswerJson& answer);

}  // namespace corvane
