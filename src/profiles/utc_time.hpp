// RFC 3339 text of profile timestamps.
//
// Reading is lenient: "T", "t" or a space between date and time, a fraction
// of any length, and "Z"/"z", "UTC" in any case or a numeric offset; the
// result is converted to UTC. Writing is strict: UTC with the letter Z and
// 0, 3, 6 or 9 fraction digits, the fewest that are exact.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "profiles/server_profile.hpp"

namespace torvek {

// The time, or the reason it could not be read: "input contains invalid
// characters", "premature end of input", "trailing input" or "input is out
// of range" (also for times outside the years 1677 to 2262, which UtcTime
// cannot hold). A leap second (second 60) cannot be represented either and
// is read as the last nanosecond before the following second.
Result<UtcTime, std::string> parse_rfc3339(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]Z".
std::string format_rfc3339(UtcTime time);

// The current time of the system clock as a UtcTime.
UtcTime utc_now();

}  // namespace torvek
