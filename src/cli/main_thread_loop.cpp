#include "cli/main_thread_loop.h"

#include <algorithm>
#include <array>

#include "cli/interrupt_signal.h"
#include "cli/main_thread_wait.h"
#include "hid/hid_manager.h"
#include "hid/sim/simulated_bus.h"
#include "messaging/main_window_link.h"

namespace halvane::cli {
namespace {

// Bounds how late a timed event or an interrupt is noticed.
constexpr Clock::Duration kLongestWait{50};

}  // namespace

void MainThreadLoop::RunOnce(Clock::Duration timeout) {
  Clock& clock = SystemClock::Instance();
  if (bus_ != nullptr) {
    if (const auto due = bus_->NextEventDue()) {
      timeout = std::min(timeout, std::max(Clock::Duration(0), *due - clock.Now()));
    }
  }
  const std::array<WaitHandle, 3> handles = {link_.NotifyHandle(), manager_.EventHandle(),
                                             linksWake_.Handle()};
  WaitOnMainThread(handles, timeout);
  // Before the links are looked at, so a message queued meanwhile signals again.
  linksWake_.Reset();
  // Messages first: a worker's state posted before a device event it caused is seen first.
  link_.DispatchPending();
  for (MainWindowLink* link : links_)
    link->DispatchPending();
  manager_.ProcessEvents();
}

void MainThreadLoop::AddLink(MainWindowLink& link) {
  link.SetWakeCallback([this] { linksWake_.Signal(); });
  links_.push_back(&link);
}

MainThreadLoop::Stop MainThreadLoop::RunUntil(const std::function<bool()>& done,
                                              std::optional<Clock::TimePoint> deadline) {
  Clock& clock = SystemClock::Instance();
  for (;;) {
    if (done())
      return Stop::Done;
    if (InterruptRequested())
      return Stop::Interrupted;
    Clock::Duration timeout = kLongestWait;
    if (deadline) {
      const auto now = clock.Now();
      if (now >= *deadline)
        return Stop::Deadline;
      timeout = std::min(timeout, *deadline - now);
    }
    RunOnce(timeout);
  }
}

}  // namespace halvane::cli
