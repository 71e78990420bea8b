/*
 * Converts calendar seconds to local broken-down time with _localtime64_s, returning nullopt when
 * it reports an error.
 */
#include <time.h>

#include "base/local_time.h"

namespace halvane {

std::optional<std::tm> ToLocalTime(int64_t calendarSeconds) {
  const auto seconds = static_cast<__time64_t>(calendarSeconds);
  std::tm local{};
  if (::_localtime64_s(&local, &seconds) != 0)
    return std::nullopt;
  return local;
}

}  // namespace halvane
