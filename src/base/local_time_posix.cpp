/*
 * Converts calendar seconds to local broken-down time with reentrant localtime_r, returning
 * nullopt on failure.
 */
#include <time.h>

#include "base/local_time.h"

namespace halvane {

std::optional<std::tm> ToLocalTime(int64_t calendarSeconds) {
  const auto seconds = static_cast<std::time_t>(calendarSeconds);
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr)
    return std::nullopt;
  return local;
}

}  // namespace halvane
