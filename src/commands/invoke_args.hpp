#pragma once
// What the page sent with a command call, and reading one argument from it with the rejection
// texts the page sees.
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace corvane {

struct InvokeArgs {
  enum class Kind { json, bytes };
  Kind kind = Kind::json;
  std::string data = "{}";  // a JSON text, or the raw payload

  static InvokeArgs json(std::string text) { return {Kind::json, std::move(text)}; }
  static InvokeArgs bytes(std::string payload) { return {Kind::bytes, std::move(payload)}; }
};

// Reads the arguments of one call by key. A JSON text that does not parse is treated like any
// value that is not an object.
class ArgReader {
 public:
  ArgReader(std::string_view command, const InvokeArgs& args);

  std::expected<std::string, std::string> text(std::string_view key) const;
  std::expected<bool, std::string> boolean(std::string_view key) const;

 private:
  // The member named exactly `key`, or the rejection text.
  std::expected<const nlohmann::json*, std::string> member(std::string_view key) const;
  std::string rejection(std::string_view key, std::string_view cause) const;

  std::string command_;
  bool bytes_;
  nlohmann::json value_;
};

// How the JSON reader names a value of the wrong type: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"yes\"", "sequence" or "map".
std::string describe_found(const nlohmann::json& value);

}  // namespace corvane
