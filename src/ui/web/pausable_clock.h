#pragma once

#include <mutex>

#include "base/clock.h"

namespace halvane {

// The page's clock: the machine's, except that it stands still while the page waits for the
// user to pick the bootloader in the browser's chooser, so no deadline of the update runs out
// while a person is being asked. Both the monotonic and the calendar time stand still, and
// after Resume they go on from where they stopped (so the page's log stamps lag by the time the
// question was open).
class PausableClock final : public Clock {
 public:
  explicit PausableClock(Clock& base) : base_(base) {}

  void Pause();
  void Resume();
  [[nodiscard]] bool Paused() const;

  [[nodiscard]] TimePoint Now() const override;
  [[nodiscard]] int64_t CalendarSeconds() const override { return CalendarMilliseconds() / 1000; }
  [[nodiscard]] int64_t CalendarMilliseconds() const override;
  void SleepFor(Duration duration) override;
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 TimePoint deadline, const std::function<bool()>& ready) override;

 private:
  // The time spent paused so far, including a pause still going on.
  [[nodiscard]] Duration Stopped() const;

  Clock& base_;
  mutable std::mutex mutex_;
  Duration stoppedBefore_{0};
  bool paused_ = false;
  TimePoint pausedAt_{};
};

}  // namespace halvane
