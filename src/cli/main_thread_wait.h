#pragma once

#include <span>

#include "base/clock.h"
#include "base/wait_handle.h"

namespace halvane::cli {

// Blocks the main thread until one of `handles` (those not Valid() are passed over) is
// signalled, `timeout` has passed, or the user interrupts. On Windows the thread's window
// messages wake it too and are dispatched before it returns: the system HID backend's device
// notifications arrive on a message-only window of this thread.
void WaitOnMainThread(std::span<const WaitHandle> handles, Clock::Duration timeout);

}  // namespace halvane::cli
