// Publication dates: RFC 3339 date-times and what is refused.
#include "updater/rfc3339.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The accepted forms include a lowercase t and z, a space in place of the T, fractional seconds of
// up to nine digits, negative and positive numeric offsets, a leap second of 60, and Feb 29 in
// 2000, which is a leap year because it divides by 400.
TEST(Rfc3339, AcceptsDateTimesWithEveryOffsetForm) {
  for (std::string_view text :
       {"2024-05-01T12:30:00Z", "2024-05-01t12:30:00z", "2024-05-01 12:30:00Z",
        "2024-05-01T12:30:00.123456789+02:00", "2024-02-29T00:00:00-05:30", "2016-12-31T23:59:60Z",
        "2000-02-29T23:59:59+23:59"}) {
    // Streaming the text names the failing input in the report.
    EXPECT_TRUE(is_rfc3339_date_time(text)) << text;
  }
}

// Each input breaks one rule: missing seconds or offset, month 13 or 0, Feb 29 in 2023 or in 1900
// (a century year not divisible by 400), April 31, hour 24, minute 60, second 61, an empty
// fraction, an offset without its colon or with hour 24, a trailing space, a one-digit month,
// prose, or a wrong separator.
TEST(Rfc3339, RefusesWhatIsNotOne) {
  for (std::string_view text :
       {"", "2024-05-01", "2024-05-01T12:30Z", "2024-05-01T12:30:00", "2024-13-01T00:00:00Z",
        "2024-00-10T00:00:00Z", "2023-02-29T00:00:00Z", "1900-02-29T00:00:00Z",
        "2024-04-31T00:00:00Z", "2024-05-01T24:00:00Z", "2024-05-01T12:60:00Z",
        "2024-05-01T12:30:61Z", "2024-05-01T12:30:00.Z", "2024-05-01T12:30:00+0200",
        "2024-05-01T12:30:00+24:00", "2024-05-01T12:30:00Z ", "2024-5-01T12:30:00Z", "May 1, 2024",
        "2024-05-01X12:30:00Z"}) {
    EXPECT_FALSE(is_rfc3339_date_time(text)) << text;
  }
}

}  // namespace
}  // namespace corvane
