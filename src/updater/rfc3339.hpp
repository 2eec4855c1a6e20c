#pragma once
// Time stamps in the RFC 3339 form of a release's publication date.
#include <string_view>

namespace corvane {

// Whether `text` is an RFC 3339 date-time as a whole: "2024-05-01T12:30:00Z", with an optional
// fraction of a second and an offset "Z" or "+hh:mm" / "-hh:mm"; the date must exist (leap years
// counted) and the separator is "T", "t" or the blank that the RFC allows for readability.
bool is_rfc3339_date_time(std::string_view text);

}  // namespace corvane
