#include "protocol/upgrade_context.h"

namespace halvane {

CUpgradeContext::CUpgradeContext(HidBackend& backend, Clock& clock_, const DebugSettings& s)
    : settings(s), clock(clock_), hidManager(backend) {}

}  // namespace halvane
