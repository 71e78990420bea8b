#pragma once

#include <string>

#include "protocol/result_codes.h"
#include "protocol/update_outcome.h"
#include "protocol/update_state.h"

namespace halvane {

// How the front ends say where and why an update ended, so that the dialog and the tool tell
// the same story.

// Where the run was, as in "the update failed <step>".
[[nodiscard]] const char* UpdateStepText(UpdateState step);
// Why it ended, as in "…: <reason>"; empty for a completed run.
[[nodiscard]] std::string UpdateEndReason(const UpdateOutcome& outcome);
// What a failed device transaction means to the user ("the device did not answer in time").
[[nodiscard]] const char* DeviceResultText(DeviceResult result);

}  // namespace halvane
