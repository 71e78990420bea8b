#pragma once

#include <string>

#include "protocol/update_outcome.h"

namespace halvane::cli {

// How the tool tells an update's ending, for one keyboard or for each of several.

// The shared reason (update_outcome_text.h) and what the tool adds to it: how to go on.
[[nodiscard]] std::string UpdateReasonText(const UpdateOutcome& outcome);
// The outcome's name in the JSON ending ("completed", "bootloader-timeout", ...).
[[nodiscard]] const char* UpdateEndName(UpdateEnd end);

inline constexpr const char* kLeftInBootloaderAdvice =
    "the keyboard is waiting in its bootloader; run the same update again to finish it";

}  // namespace halvane::cli
