/*
 * Tests the helpers behind the automatic update schedule. latest_slot maps a Unix time to the most
 * recent of two daily UTC slots, 14:50:00 and 20:50:00. signed_secs narrows an unsigned clock
 * reading to a signed one. The system clock reads the time and waits on a WakeSignal. Times in the
 * tables are written as UTC text and turned into seconds by utc(), so each expected slot can be
 * read directly.
 */
#include "auto/schedule.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <string>

#include "auto/clock.hpp"

namespace corvane {
namespace {

// "YYYY-MM-DD HH:MM:SS" in UTC as seconds since the Unix epoch.
std::int64_t utc(const std::string& text) {
  // Zeroed first, so the fields that strptime leaves unset do not hold garbage when timegm reads
  // them.
  std::tm parts{};
  // A malformed text marks the test as failed but still returns a value, so one bad row does not
  // stop the others.
  if (strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &parts) == nullptr) ADD_FAILURE() << text;
  // timegm reads the fields as UTC, not local time, so the results do not depend on the machine's
  // time zone.
  return static_cast<std::int64_t>(timegm(&parts));
}

// Before 14:50 the answer is the previous day's 20:50. For example, 14:49:59 on 03-10 gives 20:50
// on 03-09. Each slot is inclusive at its own second.
TEST(LatestSlot, IsTheLastOfTheTwoDailySlotsAtOrBeforeNow) {
  struct Row {
    const char* now;
    const char* slot;
  };
  const Row rows[] = {
      {"2024-03-10 14:49:59", "2024-03-09 20:50:00"},
      {"2024-03-10 14:50:00", "2024-03-10 14:50:00"},
      {"2024-03-10 14:50:01", "2024-03-10 14:50:00"},
      {"2024-03-10 20:49:59", "2024-03-10 14:50:00"},
      {"2024-03-10 20:50:00", "2024-03-10 20:50:00"},
      {"2024-03-10 23:59:59", "2024-03-10 20:50:00"},
      // Across midnight the evening slot of the day before holds until 14:50.
      {"2024-03-11 00:00:00", "2024-03-10 20:50:00"},
      {"2024-03-11 03:00:00", "2024-03-10 20:50:00"},
      // Year ends, a leap day, and the epoch itself.
      {"2023-12-31 20:49:59", "2023-12-31 14:50:00"},
      {"2023-12-31 23:59:59", "2023-12-31 20:50:00"},
      {"2024-01-01 00:00:00", "2023-12-31 20:50:00"},
      {"2024-01-01 14:50:00", "2024-01-01 14:50:00"},
      {"2024-02-29 14:50:00", "2024-02-29 14:50:00"},
      {"2024-03-01 00:00:01", "2024-02-29 20:50:00"},
      {"1970-01-01 00:00:00", "1969-12-31 20:50:00"},
      {"1970-01-01 14:50:00", "1970-01-01 14:50:00"},
      {"2038-01-19 03:14:08", "2038-01-18 20:50:00"},
  };
  for (const Row& row : rows) EXPECT_EQ(latest_slot(utc(row.now)), utc(row.slot)) << row.now;
}

// Days must be found by flooring. At -1, one second before the epoch, truncation toward zero would
// give day 0 instead of 1969-12-31, whose 20:50 slot is the answer.
TEST(LatestSlot, RoundsDaysBeforeTheEpochDownwards) {
  EXPECT_EQ(latest_slot(-1), utc("1969-12-31 20:50:00"));
  EXPECT_EQ(latest_slot(utc("1969-12-31 14:49:59")), utc("1969-12-30 20:50:00"));
}

// The largest uint64 reading does not wrap to a negative value; it stays at INT64_MAX.
TEST(SignedSecs, KeepsReadingsBeyondTheSignedRangeAtItsEnd) {
  EXPECT_EQ(signed_secs(0), 0);
  EXPECT_EQ(signed_secs(1'710'000'000), 1'710'000'000);
  EXPECT_EQ(signed_secs(std::numeric_limits<std::uint64_t>::max()),
            std::numeric_limits<std::int64_t>::max());
}

TEST(SystemClock, ReadsTheSystemTimeAndEndsAWaitAtAPendingWakeUp) {
  // The reading is bracketed between two time() calls, because its exact value cannot be known in
  // advance.
  const auto before = static_cast<std::uint64_t>(std::time(nullptr));
  const std::uint64_t now = system_clock().now_secs();
  const auto after = static_cast<std::uint64_t>(std::time(nullptr));
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);

  WakeSignal signal;
  signal.signal();
  // Two signals before a wait leave only one wake-up pending, as the second wait shows.
  signal.signal();  // kept as one wake-up
  // A pending wake-up ends the wait at once, returning true despite the hour-long limit; the wait
  // also uses up the wake-up.
  EXPECT_TRUE(system_clock().wait(signal, std::chrono::seconds(3600)));
  // Nothing is pending now, so a zero-length wait returns false.
  EXPECT_FALSE(system_clock().wait(signal, std::chrono::seconds(0)));
}

}  // namespace
}  // namespace corvane
