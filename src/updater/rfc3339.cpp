/*
 * Validates an RFC 3339 date-time with a small cursor-based scanner. digits and take each advance
 * a shared index only on success. is_rfc3339_date_time reads the date, the separator, the time, an
 * optional fraction and the offset in that order. It requires the whole string to be consumed.
 */
#include "updater/rfc3339.hpp"

#include <optional>

namespace corvane {
namespace {

// Reads exactly `count` digits at `at`, moving past them.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t count) {
  // Too few characters left, or any non-digit, returns nothing and leaves `at` unchanged.
  if (text.size() < at + count) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  at += count;
  return value;
}

// Consumes one character if it is one of `choices`.
bool take(std::string_view text, std::size_t& at, std::string_view choices) {
  if (at >= text.size() || choices.find(text[at]) == std::string_view::npos) return false;
  ++at;
  return true;
}

int days_in_month(int year, int month) {
  constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2000 is a leap year, 1900 is not, 2024 is.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

}  // namespace

bool is_rfc3339_date_time(std::string_view text) {
  std::size_t at = 0;
  const auto year = digits(text, at, 4);
  if (!year || !take(text, at, "-")) return false;
  const auto month = digits(text, at, 2);
  if (!month || *month < 1 || *month > 12 || !take(text, at, "-")) return false;
  const auto day = digits(text, at, 2);
  // The day is checked against its month, so 2023-02-29 fails while 2024-02-29 passes.
  if (!day || *day < 1 || *day > days_in_month(*year, *month)) return false;
  if (!take(text, at, "Tt ")) return false;
  const auto hour = digits(text, at, 2);
  if (!hour || *hour > 23 || !take(text, at, ":")) return false;
  const auto minute = digits(text, at, 2);
  if (!minute || *minute > 59 || !take(text, at, ":")) return false;
  const auto second = digits(text, at, 2);
  if (!second || *second > 60) return false;  // 60: a leap second
  // The fraction may have any number of digits but needs at least one, so "12:30:00.Z" fails.
  if (take(text, at, ".")) {
    std::size_t fraction_start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == fraction_start) return false;
  }
  // After "Z", nothing may follow.
  if (take(text, at, "Zz")) return at == text.size();
  if (!take(text, at, "+-")) return false;
  const auto offset_hour = digits(text, at, 2);
  // The offset hour is limited to 00–23, and the colon inside the offset is required.
  if (!offset_hour || *offset_hour > 23 || !take(text, at, ":")) return false;
  const auto offset_minute = digits(text, at, 2);
  return offset_minute && *offset_minute <= 59 && at == text.size();
}

}  // namespace corvane
