#pragma once
// The automatic schedule: two fixed times a day, 14:50 and 20:50 UTC.
#include <cstdint>

namespace corvane {

// The most recent slot at or before `now` (seconds since the Unix epoch, as now_secs gives it).
std::int64_t latest_slot(std::int64_t now);

// A clock reading as the signed seconds the schedule compares; readings beyond the signed range
// stay at its end.
std::int64_t signed_secs(std::uint64_t secs);

}  // namespace corvane
