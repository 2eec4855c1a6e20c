#include "auto/schedule.hpp"

#include <initializer_list>
#include <limits>

namespace corvane {
namespace {

constexpr std::int64_t day_secs = 86400;
constexpr std::int64_t afternoon = 14 * 3600 + 50 * 60;  // 14:50
constexpr std::int64_t evening = 20 * 3600 + 50 * 60;    // 20:50

}  // namespace

std::int64_t latest_slot(std::int64_t now) {
  std::int64_t day = now / day_secs;
  if (now % day_secs < 0) --day;  // rounded towards minus infinity
  const std::int64_t midnight = day * day_secs;
  // Today's slots when they have come, else yesterday's evening slot, which always has.
  for (const std::int64_t slot : {midnight + evening, midnight + afternoon}) {
    if (slot <= now) return slot;
  }
  return midnight - day_secs + evening;
}

std::int64_t signed_secs(std::uint64_t secs) {
  constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(secs < largest ? secs : largest);
}

}  // namespace corvane
