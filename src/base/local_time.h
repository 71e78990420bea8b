#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace halvane {

// The calendar time `calendarSeconds` (seconds since 1970 UTC) in the local time zone, safe to
// call from any thread (localtime_r; localtime_s on Windows); nullopt when it cannot be had.
[[nodiscard]] std::optional<std::tm> ToLocalTime(int64_t calendarSeconds);

}  // namespace halvane
