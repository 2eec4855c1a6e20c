/*
 * Builds the ordered JSON answers for the auto-update info and the game list, and renders an
 * answer as compact text; absent optional fields become null, and text that cannot be encoded
 * becomes an error string instead of an exception.
 */
#include "commands/answer_json.hpp"

#include "base/text_rules.hpp"

namespace corvane {
namespace {

AnswerJson last_update_json(const std::optional<AutoUpdate>& update) {
  if (!update) return nullptr;
  // A present update becomes an object with "at" then "items", kept in that order because
  // AnswerJson keeps insertion order.
  return AnswerJson{{"at", update->at}, {"items", update->items}};
}

template <class T>
AnswerJson optional_json(const std::optional<T>& value) {
  if (!value) return nullptr;
  return *value;
}

}  // namespace

AnswerJson auto_info_json(const AutoInfo& info) {
  AnswerJson json = AnswerJson::object();
  json["data"] = info.data;
  json["addons"] = info.addons;
  json["self_update"] = info.self_update;
  json["last_check"] = optional_json(info.last_check);
  json["last_update"] = last_update_json(info.last_update);
  return json;
}

std::expected<AnswerJson, std::string> game_entries_json(const std::vector<GameEntry>& games) {
  AnswerJson list = AnswerJson::array();
  for (const GameEntry& game : games) {
    // The raw native path bytes are checked before the entry is built, so one bad path fails the
    // whole list.
    if (!is_valid_utf8(game.addons.native()))
      return std::unexpected(std::string("path contains invalid UTF-8 characters"));
    AnswerJson entry = AnswerJson::object();
    entry["key"] = game.key;
    entry["name"] = game.name;
    entry["kind"] = std::string(kind_key(game.kind));
    entry["addons"] = game.addons.native();
    entry["enabled"] = game.enabled;
    entry["primary"] = game.primary;
    list.push_back(std::move(entry));
  }
  return list;
}

std::expected<std::string, std::string> compact_text(const AnswerJson& answer) {
  try {
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace corvane
