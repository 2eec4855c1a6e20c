/*
 * Checks a manifest URL's scheme and fills its placeholders. Each of the four values is
 * percent-encoded once. Both the literal and the percent-encoded spelling of its placeholder are
 * then replaced with it.
 */
#include "updater/endpoint_url.hpp"

#include <fmt/format.h>

#include "base/text_rules.hpp"

namespace corvane {
namespace {

std::string percent_encoded(std::string_view value) {
  std::string out;
  // Iterating as unsigned char keeps bytes of 0x80 and above positive, so each becomes two
  // uppercase hex digits. For example, "1.2.0+b7" becomes "1.2.0%2Bb7".
  for (unsigned char c : value) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// Replaces every occurrence of `needle`, compared without regard to ASCII case when asked.
std::string replaced(std::string_view text, std::string_view needle, std::string_view value,
                     bool ignore_case) {
  std::string out;
  std::size_t at = 0;
  // Scans left to right without overlaps, and inserted text is never rescanned. For example,
  // replacing "{{x}}" with "1" turns "a{{x}}{{x}}" into "a11".
  while (at < text.size()) {
    const std::string_view rest = text.substr(at, needle.size());
    const bool match = rest.size() == needle.size() &&
                       (ignore_case ? ascii_iequals(rest, needle) : rest == needle);
    if (match) {
      out += value;
      at += needle.size();
    } else {
      out += text[at++];
    }
  }
  return out;
}

}  // namespace

bool uses_secure_scheme(std::string_view url) {
  const std::size_t colon = url.find(':');
  return colon != std::string_view::npos && ascii_iequals(url.substr(0, colon), "https");
}

std::string fill_placeholders(std::string_view url, const PlaceholderValues& values) {
  const std::pair<std::string_view, const std::string&> placeholders[] = {
      {"current_version", values.current_version},
      {"target", values.target},
      {"arch", values.arch},
      {"bundle_type", values.bundle_type},
  };
  std::string filled(url);
  for (const auto& [name, value] : placeholders) {
    const std::string encoded = percent_encoded(value);
    // Doubled braces are fmt escapes, so this needle is "{{name}}". Encoded values contain no
    // braces or '%', so a filled value never forms a later placeholder.
    filled = replaced(filled, fmt::format("{{{{{}}}}}", name), encoded, false);
    // The whole needle is compared without case, so "%7b%7bTARGET%7d%7d" is filled as well.
    filled = replaced(filled, fmt::format("%7B%7B{}%7D%7D", name), encoded, true);
  }
  return filled;
}

}  // namespace corvane
