#include "protocol/upgrade_context.h"

namespace halvane {

std::atomic<uint32_t> g_writePosition{0};
std::atomic<uint8_t> g_attemptCounter{0};

CUpgradeContext::CUpgradeContext(HidBackend& backend, Clock& clock_, const DebugSettings& s)
    : settings(s), clock(clock_), hidManager(backend) {}

}  // namespace halvane
