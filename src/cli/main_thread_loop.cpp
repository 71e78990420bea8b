#include "cli/main_thread_loop.h"

#include <algorithm>
#include <array>

#include "cli/interrupt_signal.h"
#include "cli/main_thread_wait.h"
#include "hid/hid_manager.h"
#include "messaging/main_window_link.h"

namespace halvane::cli {
namespace {

// Bounds how late an interrupt is noticed.
constexpr Clock::Duration kLongestWait{50};

}  // namespace

void MainThreadLoop::RunOnce(Clock::Duration timeout) {
  const std::array<WaitHandle, 2> handles = {link_.NotifyHandle(), manager_.EventHandle()};
  WaitOnMainThread(handles, timeout);
  // Messages first: a worker's state posted before a device event it caused is seen first.
  link_.DispatchPending();
  manager_.ProcessEvents();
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
