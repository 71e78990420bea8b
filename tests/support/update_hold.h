#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "hid/sim/simulated_bus.h"
#include "messaging/thread_message_queue.h"
#include "protocol/device_commands.h"
#include "protocol/update_session.h"
#include "protocol/upgrade_context.h"

namespace halvane::test {

// A moment of an update through the bootloader at which the worker is in `state` and cannot
// leave it by itself. Virtual time stands still (a ManualClock with step 0) and the worker waits
// either for the reply to `heldCommand`, which the keyboard holds back on that interface, or,
// with no held command, for its bootloader to be announced.
struct UpdateHoldPoint {
  const char* name;
  UpdateState state;
  std::optional<uint8_t> heldCommand;
  SimInterfaceKind interface = SimInterfaceKind::Bootloader;
};

}  // namespace halvane::test

namespace halvane {
// Failure messages name a state by its number, as WM_UPGRADE_STATE carries it.
inline std::ostream& operator<<(std::ostream& os, UpdateState state) {
  return os << static_cast<int>(state);
}
}  // namespace halvane

namespace halvane::test {

inline void PrintTo(const UpdateHoldPoint& point, std::ostream* os) {
  *os << point.name;
}

inline const std::vector<UpdateHoldPoint>& UpdateHoldPoints() {
  static const std::vector<UpdateHoldPoint> points = {
      {"Start", UpdateState::Start, kCommandQueryDeviceInfo, SimInterfaceKind::Vendor},
      {"Query", UpdateState::Query, kCommandQueryDfuInfo, SimInterfaceKind::Vendor},
      {"WaitBootloader", UpdateState::WaitBootloader, std::nullopt, SimInterfaceKind::Vendor},
      {"CheckBootloader", UpdateState::CheckBootloader, kCommandQueryDeviceInfo},
      {"CheckDfu", UpdateState::CheckDfu, kCommandQueryDfuInfo},
      {"SetMode", UpdateState::SetMode, kCommandSetUpdateMode},
      {"Begin", UpdateState::Begin, kCommandBeginUpdate},
      {"Write", UpdateState::Write, kCommandWriteBlock},
      {"Verify", UpdateState::Verify, kCommandVerifyImage},
      {"Finish", UpdateState::Finish, kCommandEndUpdate},
  };
  return points;
}

inline const UpdateHoldPoint& HoldPointOf(UpdateState state) {
  return UpdateHoldPoints().at(static_cast<size_t>(state) - 1);
}

// Within the reader's limit, so a held transaction succeeds once time moves on.
inline constexpr Clock::Duration kHeldReplyDelay{200};

// Runs an update of one keyboard on virtual time that only this driver (and the worker's own
// sleeps) move. Call Turn() between turns of the UI thread's loop, which handles the worker's
// messages and the bus's device events.
class UpdateDriver {
 public:
  UpdateDriver(SimulatedBus& bus, SimulatedBus::KeyboardId keyboard, ManualClock& clock,
               UpdateSession& session, std::optional<UpdateHoldPoint> hold = std::nullopt)
      : bus_(bus),
        keyboard_(keyboard),
        clock_(clock),
        session_(session),
        context_(session.Context()),
        hold_(hold) {
    // Up to state 3 the keyboard has not yet answered the held command in any earlier state.
    if (hold_ && hold_->state < UpdateState::WaitBootloader)
      HoldReplies();
  }

  // Lets the keyboard go to its bootloader and come back while the worker waits for it (unless
  // that wait is where the update is held). True while the worker is held at the hold point.
  bool Turn() {
    const UpdateState state = context_.state.load();
    const bool holdingHere = hold_ && hold_->state == UpdateState::WaitBootloader;
    if (state == UpdateState::WaitBootloader && !holdingHere) {
      // The held command may have been answered already by the application firmware; the
      // bootloader's answer is the one to hold.
      if (hold_ && !armed_)
        HoldReplies();
      AdvanceWhileWaitingForBootloader();
    }
    if (!hold_ || state != hold_->state)
      return false;
    if (!hold_->heldCommand)
      return true;
    // Time stands still, so once the keyboard has the request its reply cannot come.
    const SimKeyboardStatus status = bus_.Status(keyboard_);
    return !status.requests.empty() && status.requests.back().interface == hold_->interface &&
           status.requests.back().payload.at(0) == *hold_->heldCommand;
  }

  // The held reply comes, and later ones are no longer held.
  void Release() {
    if (!hold_ || !hold_->heldCommand) {
      hold_.reset();
      return;
    }
    bus_.SetFaults(keyboard_, {});
    hold_.reset();
    clock_.Advance(kHeldReplyDelay);
  }

 private:
  // Time moves only to the keyboard's next departure or arrival, and only once the UI thread
  // has handled every device event and the worker has read every forwarded arrival: jumping
  // ahead of either could carry the run past its deadline before the worker sees its
  // bootloader. With nothing to come, it moves on by a second, towards the deadline.
  void AdvanceWhileWaitingForBootloader() {
    if (!session_.Running() || session_.ArrivalsWaiting() != 0)
      return;
    const Clock::TimePoint now = clock_.Now();
    const std::optional<Clock::TimePoint> due = bus_.NextEventDue();
    if (!due) {
      clock_.Advance(std::chrono::seconds(1));
    } else if (*due > now) {
      clock_.Advance(*due - now);
    }
  }

  void HoldReplies() {
    armed_ = true;
    if (!hold_->heldCommand)
      return;
    SimFaults faults;
    faults.commandFaults = {SimCommandFault::Delay(*hold_->heldCommand, kHeldReplyDelay)};
    bus_.SetFaults(keyboard_, faults);
  }

  SimulatedBus& bus_;
  SimulatedBus::KeyboardId keyboard_;
  ManualClock& clock_;
  UpdateSession& session_;
  const CUpgradeContext& context_;
  std::optional<UpdateHoldPoint> hold_;
  bool armed_ = false;
};

// Runs `close` on this thread while another thread moves virtual time on, as real time goes on
// while a window closes: a reply the keyboard held back arrives, a deadline may pass. A close
// that never returns ends the program with a message rather than at the suite's time limit.
inline void CloseWhileTimeRuns(ManualClock& clock, const std::function<void()>& close) {
  std::atomic<bool> closed{false};
  std::thread ticker([&] {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!closed.load()) {
      clock.Advance(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (std::chrono::steady_clock::now() > giveUp) {
        std::fputs("closing the dialog never returned\n", stderr);
        std::abort();
      }
    }
  });
  close();
  closed.store(true);
  ticker.join();
}

}  // namespace halvane::test
