#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "base/wake_event.h"

namespace halvane {
class CHidManager;
class MainWindowLink;
class SimulatedBus;
}  // namespace halvane

namespace halvane::cli {

// The tool's main thread plays the dialog's UI thread: it waits on the backend's event handle
// and the main-window link's (and, on Windows, the thread's messages), handles device events
// through the HID manager and dispatches the messages queued for the main window (log lines,
// progress, states). The wait is short so that the emulated bus's timed arrivals and removals,
// which signal nothing when they merely come due, are handled in time too.
class MainThreadLoop {
 public:
  enum class Stop { Done, Deadline, Interrupted };

  // `bus` is the emulated bus when there is one (it tells when its next event is due).
  MainThreadLoop(CHidManager& manager, MainWindowLink& link, const SimulatedBus* bus)
      : manager_(manager), link_(link), bus_(bus) {}

  // Runs until `done` returns true (checked before every wait), `deadline` (on the system
  // clock) passes, or the user interrupts (see InterruptGuard).
  Stop RunUntil(const std::function<bool()>& done,
                std::optional<Clock::TimePoint> deadline = std::nullopt);

  // One wait of at most `timeout`, then everything that is ready.
  void RunOnce(Clock::Duration timeout);

  // Another main-window link to wait on and dispatch (several runs at once, each with its own
  // link). Its wake callback is taken for the loop, so add it before another thread uses it; it
  // must outlive every later RunOnce.
  void AddLink(MainWindowLink& link);

 private:
  CHidManager& manager_;
  MainWindowLink& link_;
  const SimulatedBus* bus_;
  std::vector<MainWindowLink*> links_;  // besides link_
  // Signalled by any of links_ (one handle to wait on however many there are).
  WakeEvent linksWake_;
};

}  // namespace halvane::cli
