#pragma once

#include "protocol/upgrade_context.h"

namespace halvane {

// The Get Version request on the UI thread: asks the selected device for its firmware version
// (and, with ShowFirmwareBuildTime, its build time) and logs them.
void RunGetVersion(CUpgradeContext& context);

}  // namespace halvane
