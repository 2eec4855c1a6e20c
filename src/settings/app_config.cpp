/*
 * Converts the settings record between JSON and AppConfig. The read_value overloads map object
 * members onto fields through json::read_record, and config_json builds the ordered object that
 * to_config_json pretty-prints for the file. Reading and writing are not symmetric: the legacy
 * installed_version is read but never emitted, and empty optionals are written as null instead of
 * being left out.
 */
#include "settings/app_config.hpp"

#include <nlohmann/json.hpp>

namespace corvane {
namespace {

using json::WhenMissing;

// The reader requires both members (WhenMissing::error), so the writer emits both.
nlohmann::ordered_json auto_update_json(const AutoUpdate& update) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["at"] = update.at;
  object["items"] = update.items;
  return object;
}

// Copies each pair into an ordered object in the map's iteration order, which for an unordered_map
// is unspecified, so key order in the file may vary between writes.
template <class Map>
nlohmann::ordered_json map_json(const Map& map) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [key, value] : map) object[key] = value;
  return object;
}

}  // namespace

json::Status read_value(const json::Value& value, AutoUpdate& out) {
  return json::read_record(value, {
                                      json::field("at", out.at, WhenMissing::error),
                                      json::field("items", out.items, WhenMissing::error),
                                  });
}

// Members missing from the file keep AppConfig's defaults, except addons_path, which is read under
// its own WhenMissing rule.
json::Status read_value(const json::Value& value, AppConfig& out) {
  return json::read_record(
      value,
      {
          json::field("addons_path", out.addons_path, WhenMissing::absent_in_object),
          json::field("installed_versions", out.installed_versions, WhenMissing::keep_default),
          json::field("games", out.games, WhenMissing::keep_default),
          json::field("auto_data", out.auto_data, WhenMissing::keep_default),
          json::field("auto_addons", out.auto_addons, WhenMissing::keep_default),
          json::field("auto_self", out.auto_self, WhenMissing::keep_default),
          json::field("auto_last_check", out.auto_last_check, WhenMissing::keep_default),
          json::field("auto_last_update", out.auto_last_update, WhenMissing::keep_default),
          json::field("installed_version", out.installed_version, WhenMissing::keep_default),
      });
}

nlohmann::ordered_json config_json(const AppConfig& config) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  // An empty optional becomes JSON null, not an omitted member, so every written file carries all
  // eight keys.
  object["addons_path"] =
      config.addons_path ? nlohmann::ordered_json(*config.addons_path) : nullptr;
  object["installed_versions"] = map_json(config.installed_versions);
  object["games"] = map_json(config.games);
  object["auto_data"] = config.auto_data;
  object["auto_addons"] = config.auto_addons;
  object["auto_self"] = config.auto_self;
  object["auto_last_check"] =
      config.auto_last_check ? nlohmann::ordered_json(*config.auto_last_check) : nullptr;
  object["auto_last_update"] = config.auto_last_update ? auto_update_json(*config.auto_last_update)
                                                       : nlohmann::ordered_json(nullptr);
  return object;
}

std::string to_config_json(const AppConfig& config) {
  // Texts come from valid JSON or from lossy path conversion, so replacing bad bytes never
  // triggers.
  return config_json(config).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace corvane
