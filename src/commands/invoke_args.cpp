/*
 * Reads named command arguments from a call's JSON payload and words every failure as a rejection
 * naming the key, the command and a cause describing what was found. ArgReader parses the payload
 * once at construction; member locates a key, and text and boolean check its type. describe_found,
 * debug_quoted and float_text render the found value for those messages.
 */
#include "commands/invoke_args.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <utility>

namespace corvane {
namespace {

// Characters written as \u{..} in a quoted text: controls, format characters, separators other
// than the plain space, and private-use characters.
bool is_unprintable(char32_t c) {
  static constexpr std::pair<char32_t, char32_t> ranges[] = {
      {0x00, 0x1F},       {0x7F, 0xA0},       {0xAD, 0xAD},       {0x600, 0x605},
      {0x61C, 0x61C},     {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x890, 0x891},
      {0x8E2, 0x8E2},     {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},
      {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},   {0x3000, 0x3000},
      {0xE000, 0xF8FF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
      {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
      {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0xFFFFD}, {0x100000, 0x10FFFD},
  };
  // Linear scan over the ranges; a hit in any of them marks the character.
  for (auto [first, last] : ranges) {
    if (c >= first && c <= last) return true;
  }
  return false;
}

// The text in double quotes, escaped as Rust's Debug form of a string does.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The byte count comes from the lead byte alone: "é" (0xC3 0xA9) has lead 0xC3, so length 2
    // and start bits 0xC3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
      c = (c << 6) | (text[i + k] & 0x3F);
    switch (c) {
      case '\0':
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        if (is_unprintable(c))
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        else
          out.append(text.substr(i, length));
    }
    i += length;
  }
  return out + "\"";
}

// The shortest text that reads back as `value`, laid out as the ryu formatter does: "1.0",
// "0.001", "1e100", "1.5e-7".
std::string float_text(double value) {
  char buffer[64];
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, error == std::errc() ? end - buffer : 0);
  std::string sign;
  if (text.starts_with('-')) {
    sign = "-";
    text.remove_prefix(1);
  }
  if (text == "inf" || text == "nan") return sign + std::string(text);
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  // Zero of either sign prints as "0.0" with its sign kept, so negative zero gives "-0.0".
  if (digits == "0") return sign + "0.0";

  const int length = static_cast<int>(digits.size());
  const int kk = exponent + 1;  // 10^(kk-1) <= value < 10^kk
  // With digits "12345" and kk 4, the second rule places the point: "1234.5". For 1e20, kk 21 is
  // over 16, so the one-digit rule gives "1e20"; 0.001 has kk -2 and gives "0.001".
  if (kk >= length && kk <= 16) return sign + digits + std::string(kk - length, '0') + ".0";
  if (kk > 0 && kk <= 16) return sign + digits.substr(0, kk) + "." + digits.substr(kk);
  if (kk > -5 && kk <= 0) return sign + "0." + std::string(-kk, '0') + digits;
  if (length == 1) return fmt::format("{}{}e{}", sign, digits, kk - 1);
  return fmt::format("{}{}.{}e{}", sign, digits.substr(0, 1), digits.substr(1), kk - 1);
}

}  // namespace

std::string describe_found(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Type::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Type::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Type::number_float:
      return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case Type::string:
      return "string " + debug_quoted(value.get_ref<const std::string&>());
    case Type::array:
      return "sequence";
    case Type::object:
      return "map";
    default:
      // The remaining kinds, binary and discarded, all read as bytes.
      return "bytes";
  }
}

ArgReader::ArgReader(std::string_view command, const InvokeArgs& args)
    : command_(command), bytes_(args.kind == InvokeArgs::Kind::bytes) {
  // Parsing is done without exceptions: a malformed payload becomes a discarded value, which is
  // not an object, so every key then reports as missing.
  if (!bytes_) value_ = nlohmann::json::parse(args.data, nullptr, false);
}

std::string ArgReader::rejection(std::string_view key, std::string_view cause) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, cause);
}

std::expected<const nlohmann::json*, std::string> ArgReader::member(std::string_view key) const {
  // A bytes payload rejects every key, whatever the key.
  if (bytes_) {
    return std::unexpected(rejection(
        key,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                    command_, key)));
  }
  if (value_.is_object()) {
    // Returns a pointer into value_, valid only while this reader lives.
    if (auto found = value_.find(key); found != value_.end()) return &*found;
  }
  return std::unexpected(
      rejection(key, fmt::format("command {} missing required key {}", command_, key)));
}

std::expected<std::string, std::string> ArgReader::text(std::string_view key) const {
  auto found = member(key);
  if (!found) return std::unexpected(found.error());
  // No conversion is tried: the number 5 given for a string key is rejected as "invalid type:
  // integer `5`, expected a string".
  if (!(*found)->is_string())
    return std::unexpected(rejection(
        key, fmt::format("invalid type: {}, expected a string", describe_found(**found))));
  return (*found)->get<std::string>();
}

std::expected<bool, std::string> ArgReader::boolean(std::string_view key) const {
  auto found = member(key);
  if (!found) return std::unexpected(found.error());
  if (!(*found)->is_boolean())
    return std::unexpected(rejection(
        key, fmt::format("invalid type: {}, expected a boolean", describe_found(**found))));
  return (*found)->get<bool>();
}

}  // namespace corvane
