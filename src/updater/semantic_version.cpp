/*
 * Parses semantic versions and orders them. parse_semantic_version splits off the build part at
 * the first "+", then the pre-release part at the first "-", then requires exactly three numeric
 * core parts. The comparison walks major, minor and patch, then pre-release and build identifier
 * lists through compare_identifiers, which treats all-digit identifiers as numbers via
 * compare_numbers.
 */
#include "updater/semantic_version.hpp"

#include <algorithm>
#include <charconv>

namespace corvane {
namespace {

bool is_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A number without leading zeros that fits 64 bits.
std::optional<std::uint64_t> number(std::string_view text) {
  // "0" passes but "01" does not. 18446744073709551616 (2^64) fails because from_chars reports it
  // out of range.
  if (!is_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// There is always at least one part: "" gives one empty part, and "1..2" gives "1", "", "2".
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// Dot-separated identifiers; pre-release numbers may not have leading zeros, build ones may.
std::optional<std::vector<std::string>> identifiers(std::string_view text, bool numbers_strict) {
  std::vector<std::string> out;
  for (std::string_view part : split(text, '.')) {
    if (!is_identifier(part)) return std::nullopt;
    // With strict numbers, the pre-release "rc.01" is rejected, while the build "001" is accepted.
    if (numbers_strict && is_digits(part) && !number(part)) return std::nullopt;
    out.emplace_back(part);
  }
  return out;
}

// Numbers by value (digits without leading zeros, then as text so "01" and "1" stay apart).
std::strong_ordering compare_numbers(std::string_view a, std::string_view b) {
  // "000" trims to an empty view, which sorts as the smallest number.
  const auto trimmed = [](std::string_view s) {
    const std::size_t first = s.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : s.substr(first);
  };
  const std::string_view ta = trimmed(a);
  const std::string_view tb = trimmed(b);
  // After trimming, the longer digit string is the larger number: "10" is greater than "9".
  if (ta.size() != tb.size()) return ta.size() <=> tb.size();
  if (auto order = ta.compare(tb) <=> 0; order != 0) return order;
  // Equal values differing only in leading zeros fall back to text order, so "01" sorts below "1".
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(const std::vector<std::string>& a,
                                         const std::vector<std::string>& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const bool a_number = is_digits(a[i]);
    const bool b_number = is_digits(b[i]);
    std::strong_ordering order = std::strong_ordering::equal;
    if (a_number && b_number) {
      order = compare_numbers(a[i], b[i]);
    } else if (a_number != b_number) {
      // An all-digit identifier always sorts below an alphanumeric one: "1" is less than "alpha".
      order = a_number ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      order = a[i].compare(b[i]) <=> 0;
    }
    if (order != 0) return order;
  }
  // With an equal common start, the longer list is greater: "alpha" is less than "alpha.1".
  return a.size() <=> b.size();
}

}  // namespace

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
  if (auto order = major <=> other.major; order != 0) return order;
  if (auto order = minor <=> other.minor; order != 0) return order;
  if (auto order = patch <=> other.patch; order != 0) return order;
  // A release sorts above its pre-releases: 1.0.0 is greater than 1.0.0-rc.1.
  if (pre_release.empty() != other.pre_release.empty())
    return pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto order = compare_identifiers(pre_release, other.pre_release); order != 0) return order;
  // An empty build list is less than any non-empty one through the size rule in
  // compare_identifiers.
  return compare_identifiers(build, other.build);
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  // The build is split off first, so hyphens inside it do not start a pre-release: "1.0.0+a-b" has
  // build "a-b" and no pre-release.
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    version.build = std::move(*build);
    text = text.substr(0, plus);
  }
  // Only the first hyphen splits, so "1.0.0-rc-1" has the single pre-release identifier "rc-1".
  const std::size_t hyphen = text.find('-');
  if (hyphen != std::string_view::npos) {
    auto pre_release = identifiers(text.substr(hyphen + 1), true);
    if (!pre_release) return std::nullopt;
    version.pre_release = std::move(*pre_release);
    text = text.substr(0, hyphen);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = number(core[0]);
  const auto minor = number(core[1]);
  const auto patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace corvane
