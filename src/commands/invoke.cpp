/*
 * Dispatches page command calls by name: a switch on the name's length yields the one command it
 * could be, an exact compare confirms it, and each command reads its arguments through ArgReader,
 * runs, and has its result serialised as compact JSON. A failure at any step becomes the rejection
 * text. The two add-on commands move their argument reading and work onto a spawned task; the rest
 * answer on the caller's thread.
 */
#include "commands/invoke.hpp"

#include <fmt/format.h>

#include "commands/addon_commands.hpp"
#include "commands/answer_json.hpp"
#include "commands/game_commands.hpp"
#include "commands/settings_commands.hpp"
#include "commands/task_runtime.hpp"

namespace corvane {
namespace {

using Answer = std::expected<std::string, std::string>;

Answer serialised(const std::expected<AnswerJson, std::string>& answer) {
  // Both a failed answer and a failed rendering get the "JSON error: " prefix; a command's own
  // refusal does not.
  if (!answer) return std::unexpected(fmt::format("JSON error: {}", answer.error()));
  auto text = compact_text(*answer);
  if (!text) return std::unexpected(fmt::format("JSON error: {}", text.error()));
  return text;
}

template <class T, class ToJson>
Answer answer_of(const std::expected<T, std::string>& result, ToJson to_json) {
  if (!result) return std::unexpected(result.error());
  return serialised(to_json(*result));
}

Answer run_set_auto(AppContext& app, const ArgReader& args) {
  // Arguments are read in a fixed order, and the first missing or mistyped one rejects the call.
  auto kind = args.text("kind");
  if (!kind) return std::unexpected(kind.error());
  auto enabled = args.boolean("enabled");
  if (!enabled) return std::unexpected(enabled.error());
  return answer_of(set_auto(app, *kind, *enabled), auto_info_json);
}

Answer run_confirm_path(const ArgReader& args) {
  auto path = args.text("path");
  if (!path) return std::unexpected(path.error());
  if (auto done = confirm_path(*path); !done) return std::unexpected(done.error());
  // Success answers with the JSON text null, carrying no value.
  return "null";
}

Answer run_set_game_enabled(const ArgReader& args) {
  auto key = args.text("key");
  if (!key) return std::unexpected(key.error());
  auto enabled = args.boolean("enabled");
  if (!enabled) return std::unexpected(enabled.error());
  auto games = set_game_enabled(*key, *enabled);
  if (!games) return std::unexpected(games.error());
  return serialised(game_entries_json(*games));
}

Answer run_detect_wow_path(AppContext& app) {
  auto path = detect_wow_path(app.platform.games);
  // Finding no installation is an answer of null, not a rejection.
  return serialised(path ? AnswerJson(*path) : AnswerJson(nullptr));
}

Answer run_perform_update(AppContext& app, const ArgReader& args) {
  auto addon_id = args.text("addonId");
  if (!addon_id) return std::unexpected(addon_id.error());
  auto download_url = args.text("downloadUrl");
  if (!download_url) return std::unexpected(download_url.error());
  auto version = args.text("version");
  if (!version) return std::unexpected(version.error());
  if (auto done = perform_update(app, *addon_id, *download_url, *version); !done)
    return std::unexpected(done.error());
  return "null";
}

Answer run_check_for_updates(AppContext& app) {
  return answer_of(check_for_updates(app),
                   [](const std::vector<AddonStatus>& statuses) { return AnswerJson(statuses); });
}

// The command a name of this length can be; the length alone rules most names out.
std::string_view candidate_for_length(std::size_t length) {
  // A name of length 12 can only be "confirm_path", so any other 12-character name fails the
  // single compare in handle_invoke; lengths with no command give empty.
  switch (length) {
    case 8:
      return "set_auto";
    case 9:
      return "auto_info";
    case 10:
      return "list_games";
    case 11:
      return "load_config";
    case 12:
      return "confirm_path";
    case 14:
      return "perform_update";
    case 15:
      return "detect_wow_path";
    case 16:
      return "set_game_enabled";
    case 17:
      return "check_for_updates";
    default:
      return {};
  }
}

}  // namespace

std::string command_not_found(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

bool handle_invoke(AppContext& app, std::string_view name, InvokeArgs args, Responder respond) {
  const std::string_view command = candidate_for_length(name.size());
  if (command.empty() || name != command) return false;

  if (command == "perform_update" || command == "check_for_updates") {
    // The task holds app by reference, so the AppContext must outlive it; command views a string
    // literal, which stays valid.
    spawn_task([&app, command, args = std::move(args), respond = std::move(respond)] {
      if (command == "check_for_updates") {
        respond(run_check_for_updates(app));
      } else {
        // ArgReader is built inside the task, so parsing the JSON arguments also happens off the
        // caller's thread.
        respond(run_perform_update(app, ArgReader(command, args)));
      }
    });
    return true;
  }

  const ArgReader reader(command, args);
  Answer answer;
  if (command == "set_auto") {
    answer = run_set_auto(app, reader);
  } else if (command == "auto_info") {
    answer = serialised(auto_info_json(auto_info()));
  } else if (command == "list_games") {
    answer = serialised(game_entries_json(list_games()));
  } else if (command == "load_config") {
    answer = serialised(config_json(load_config()));
  } else if (command == "confirm_path") {
    answer = run_confirm_path(reader);
  } else if (command == "detect_wow_path") {
    answer = run_detect_wow_path(app);
  } else {
    answer = run_set_game_enabled(reader);
  }
  respond(std::move(answer));
  return true;
}

}  // namespace corvane
