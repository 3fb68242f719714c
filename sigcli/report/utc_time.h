// UTC times as ordelsig reads and writes them: exactly
// YYYY-MM-DDTHH:MM:SSZ (RFC 3339 in UTC, whole seconds), years 0000..9999.
#pragma once

#include <string>
#include <string_view>

namespace ordelsig_cli {

// The UNIX time of the text, or false when it is not exactly of that form
// or names no real time (month 13, 30 February, second 60).
[[nodiscard]] bool parse_utc_time(std::string_view text, long long *unixTime);

// The text of a UNIX time; one outside the years 0000..9999 as its number
// of seconds.
std::string format_utc_time(long long unixTime);

}  // namespace ordelsig_cli
