#pragma once
// The program's settings record, as it is kept in "config.json".
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/json_reader.hpp"

namespace corvane {

// The last automatic update that installed something.
struct AutoUpdate {
  std::int64_t at = 0;             // seconds since the Unix epoch
  std::vector<std::string> items;  // one "name version" text per installed add-on

  bool operator==(const AutoUpdate&) const = default;
};

struct AppConfig {
  std::optional<std::string> addons_path;
  std::unordered_map<std::string, std::string> installed_versions;  // add-on id -> version
  std::unordered_map<std::string, bool> games;                      // game key -> switched on
  bool auto_data = false;
  bool auto_addons = false;
  bool auto_self = false;
  std::optional<std::int64_t> auto_last_check;
  std::optional<AutoUpdate> auto_last_update;
  // Legacy single version of the "corvane" add-on; read and migrated, never written.
  std::optional<std::string> installed_version;

  bool operator==(const AppConfig&) const = default;
};

json::Status read_value(const json::Value& value, AutoUpdate& out);
json::Status read_value(const json::Value& value, AppConfig& out);

// The record's eight fields in declaration order, without the legacy field: the file's content
// and the page's answer to load_config.
nlohmann::ordered_json config_json(const AppConfig& config);

// The file's text: config_json pretty-printed with a two-space indent, no final line feed.
std::string to_config_json(const AppConfig& config);

}  // namespace corvane
