#pragma once

#include <cstdint>

namespace halvane {

// The worker's states. The numbers are what WM_UPGRADE_STATE carries in wParam; the request's
// busy message is Start (1) and the worker's common end posts Idle (0).
enum class UpdateState : int32_t {
  Idle = 0,
  Start = 1,
  Query = 2,
  WaitBootloader = 3,
  CheckBootloader = 4,
  CheckDfu = 5,
  SetMode = 6,
  Begin = 7,
  Write = 8,
  Verify = 9,
  Finish = 10,
};

// As WM_UPGRADE_STATE's wParam carries it.
[[nodiscard]] constexpr uint64_t StateMessageParam(UpdateState state) {
  return static_cast<uint64_t>(state);
}

}  // namespace halvane
