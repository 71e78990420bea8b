#pragma once

#include <functional>

#include "protocol/update_outcome.h"
#include "protocol/upgrade_context.h"

namespace halvane {

class MainWindowLink;
class ThreadMessageQueue;

// The update itself, on the worker thread: preamble, state loop, common end. Log lines,
// progress and states go to `window`. While it waits for its bootloader it takes
// WM_HID_DEVICE_CHANGED kDeviceArrival from `arrivals` (null: the wait only sleeps), and its
// common end closes that queue. `recordOutcome` receives how the run ended just before the
// common end posts WM_UPGRADE_STATE 0, so whoever handles that message can read it.
// UpdateSession is the one caller outside tests.
void RunUpgrade(CUpgradeContext& context, MainWindowLink& window, ThreadMessageQueue* arrivals,
                const std::function<void(const UpdateOutcome&)>& recordOutcome);

}  // namespace halvane
