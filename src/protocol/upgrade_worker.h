#pragma once

#include "protocol/upgrade_context.h"

namespace halvane {

// The update itself, on the worker thread: preamble, state loop, common end. Always ends
// through the common end, which posts WM_UPGRADE_STATE 0.
void RunUpgrade(CUpgradeContext& context);
// The worker thread's entry routine.
void UpgradeThreadProc(CUpgradeContext* context);

// The Update request's worker start, after the caller has stored the path, set running and
// state 1 and posted WM_UPGRADE_STATE 1: joins a finished earlier worker, gives the new one a
// fresh queue and id, and starts it. False when the thread cannot be created. UI thread.
[[nodiscard]] bool StartUpgradeWorker(CUpgradeContext& context);
// Clears running, closes the worker's queue and joins it. UI thread. The main window link
// must already be closed (or be pumped elsewhere), or a worker waiting in a send never returns.
void StopUpgradeWorker(CUpgradeContext& context);

}  // namespace halvane
