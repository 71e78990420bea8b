/*
 * Drives firmware updates against a simulated bus the way a front end would: it builds an update
 * context, HID manager and update session, starts the session, then pumps a main-window link until
 * a handler sees the Idle state. CountingWindow counts progress and log messages and marks that
 * end. Each pass waits no longer than the bus's next due event, capped at kLongestPump, then lets
 * the manager process bus events. RunUpdateSessions shares one manager across one Run per
 * application interface, fanning observer calls out to every session and waking on any link's
 * message. Results are read only after JoinFinished.
 */
#include "update_session.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>

#include "hid/hid_observer_fan_out.h"
#include "messaging/main_window_link.h"
#include "messaging/window_messages.h"
#include "protocol/update_session.h"
#include "protocol/upgrade_context.h"
#include "settings/settings.h"

namespace halvane::bench {
namespace {

// Long enough not to spin, short enough that a due arrival is handled promptly even when the
// bus has nothing to signal.
constexpr Clock::Duration kLongestPump{10};

// Runs on the pumping thread; workerEnded turns true only on a state message whose parameter is
// Idle, and that alone ends the pump loop.
class CountingWindow final : public MessageHandler {
 public:
  int64_t HandleMessage(uint32_t message, uint64_t wParam, int64_t /*lParam*/,
                        std::span<const uint8_t> /*data*/) override {
    switch (message) {
      case WM_UPGRADE_STATE:
        if (wParam == StateMessageParam(UpgradeState::Idle))
          workerEnded = true;
        break;
      case WM_UPGRADE_PROGRESS:
        ++result.progressMessages;
        break;
      case kCopyDataMessage:
        ++result.logLines;
        break;
      default:
        break;
    }
    return 0;
  }

  bool workerEnded = false;
  UpdateSessionResult result;
};

// Picks the first entry in Vendor or RawHid mode, so a Bootloader-mode entry is never chosen;
// nullptr when there is none.
HidDeviceEntryPtr FindApplicationInterface(const CHidManager& manager) {
  for (const HidDeviceEntryPtr& entry : manager.Entries()) {
    if (entry->mode == HidDeviceMode::Vendor || entry->mode == HidDeviceMode::RawHid)
      return entry;
  }
  return nullptr;
}

}  // namespace

UpdateSessionResult RunUpdateSession(SimulatedBus& bus, Clock& clock, const std::string& path) {
  CountingWindow window;
  MainWindowLink link(&window);
  CUpgradeContext context(bus, clock, DebugSettings{});
  UpdateSession session(context, link);
  // Each early return yields a default result: completed false and both counts zero.
  if (!context.hidManager.Initialize(&session))
    return {};
  context.hidManager.EnumerateDevices();
  HidDeviceEntryPtr target = FindApplicationInterface(context.hidManager);
  if (!target)
    return {};
  context.hidManager.SetSelectedDevice(std::move(target));
  if (session.Start(path) != UpdateSession::StartResult::Started)
    return {};
  while (!window.workerEnded) {
    Clock::Duration wait = kLongestPump;
    // For example, an event due 3 ms ahead waits 3, one already overdue waits 0, one due 25 ahead
    // waits 10, and no pending event waits 10.
    if (const auto due = bus.NextEventDue())
      wait = std::clamp(*due - clock.Now(), Clock::Duration(0), kLongestPump);
    link.WaitAndDispatch(wait);
    context.hidManager.ProcessEvents();
  }
  session.JoinFinished();
  UpdateSessionResult result = window.result;
  // A session with no outcome counts as not completed, through a default UpdateOutcome.
  result.completed = session.Outcome().value_or(UpdateOutcome{}).Completed();
  return result;
}

std::vector<UpdateSessionResult> RunUpdateSessions(SimulatedBus& bus, Clock& clock,
                                                   const std::string& path) {
  // Members construct in declaration order, and the initializers need window before link, and link
  // and context before session.
  struct Run {
    Run(CHidManager& manager, Clock& clock)
        : link(&window), context(manager, clock, DebugSettings{}), session(context, link) {}
    CountingWindow window;
    MainWindowLink link;
    CUpgradeContext context;
    UpdateSession session;
  };
  // Any run's link that has a message wakes the pump, as the tool's loop waits on one event.
  struct Waker {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
  } waker;
  HidObserverFanOut fanOut;
  CHidManager manager(bus);
  std::vector<std::unique_ptr<Run>> runs;
  if (!manager.Initialize(&fanOut))
    return {};
  manager.EnumerateDevices();
  for (const HidDeviceEntryPtr& entry : manager.Entries()) {
    if (entry->mode != HidDeviceMode::Vendor && entry->mode != HidDeviceMode::RawHid)
      continue;
    runs.push_back(std::make_unique<Run>(manager, clock));
    // The callback holds waker by reference; waker is declared before runs, so it outlives every
    // link on each return path.
    runs.back()->link.SetWakeCallback([&waker] {
      std::lock_guard lock(waker.mutex);
      waker.woken = true;
      waker.cv.notify_one();
    });
    fanOut.Add(&runs.back()->session);
    if (runs.back()->session.Start(path, entry) != UpdateSession::StartResult::Started)
      return {};
  }
  const auto allEnded = [&] {
    return std::all_of(runs.begin(), runs.end(),
                       [](const auto& run) { return run->window.workerEnded; });
  };
  while (!allEnded()) {
    Clock::Duration wait = kLongestPump;
    if (const auto due = bus.NextEventDue())
      wait = std::clamp(*due - clock.Now(), Clock::Duration(0), kLongestPump);
    {
      std::unique_lock lock(waker.mutex);
      // The predicate covers spurious wakeups and a wake raised before the wait began; clearing
      // woken under the lock lets the next message wake again.
      waker.cv.wait_for(lock, wait, [&] { return waker.woken; });
      waker.woken = false;
    }
    // Every link is dispatched each pass, because the flag does not say which link woke it.
    for (const auto& run : runs)
      run->link.DispatchPending();
    manager.ProcessEvents();
  }
  std::vector<UpdateSessionResult> results;
  for (const auto& run : runs) {
    run->session.JoinFinished();
    UpdateSessionResult result = run->window.result;
    result.completed = run->session.Outcome().value_or(UpdateOutcome{}).Completed();
    results.push_back(result);
  }
  // The sessions stop before the manager they observe goes.
  runs.clear();
  return results;
}

}  // namespace halvane::bench
