/*
 * Builds the run's context either over a HID manager it creates and owns, or over a shared manager
 * that must outlive it.
 */
#include "protocol/upgrade_context.h"

namespace halvane {

// hidManager binds to *ownManager_, which works only because ownManager_ is declared, and
// therefore built, before hidManager.
CUpgradeContext::CUpgradeContext(HidBackend& backend, Clock& clock_, const DebugSettings& s)
    : settings(s),
      clock(clock_),
      ownManager_(std::make_unique<CHidManager>(backend)),
      hidManager(*ownManager_) {}

// ownManager_ stays null here.
CUpgradeContext::CUpgradeContext(CHidManager& manager, Clock& clock_, const DebugSettings& s)
    : settings(s), clock(clock_), hidManager(manager) {}

}  // namespace halvane
