/*
 * Derives paused time from the base clock: Pause and Resume record and accumulate the stopped span
 * under a mutex, and Now and the calendar time subtract it. Sleeps and waits run on the base clock
 * in slices of at most kSlice and recheck this clock between slices, so a pause lengthens them.
 */
#include "ui/web/pausable_clock.h"

#include <algorithm>

namespace halvane {

namespace {
// A waiter looks at the clock at least this often, so a pause or a resume is seen soon.
constexpr Clock::Duration kSlice{50};
}  // namespace

void PausableClock::Pause() {
  std::lock_guard lock(mutex_);
  if (paused_)
    return;
  paused_ = true;
  pausedAt_ = base_.Now();
}

void PausableClock::Resume() {
  std::lock_guard lock(mutex_);
  if (!paused_)
    return;
  paused_ = false;
  stoppedBefore_ += base_.Now() - pausedAt_;
}

bool PausableClock::Paused() const {
  std::lock_guard lock(mutex_);
  return paused_;
}

Clock::Duration PausableClock::Stopped() const {
  std::lock_guard lock(mutex_);
  // For example, after an earlier 2000 ms pause and a current pause begun 300 ms ago, this returns
  // 2300 ms.
  return stoppedBefore_ + (paused_ ? base_.Now() - pausedAt_ : Duration(0));
}

Clock::TimePoint PausableClock::Now() const {
  return base_.Now() - Stopped();
}

int64_t PausableClock::CalendarMilliseconds() const {
  return base_.CalendarMilliseconds() - Stopped().count();
}

void PausableClock::SleepFor(Duration duration) {
  const TimePoint end = Now() + duration;
  for (TimePoint now = Now(); now < end; now = Now())
    base_.SleepFor(std::min(end - now, kSlice));
}

bool PausableClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                              TimePoint deadline, const std::function<bool()>& ready) {
  for (;;) {
    if (ready())
      return true;
    const TimePoint now = Now();
    if (now >= deadline)
      return false;
    // ready is passed on too, so a notify that makes it true ends the slice early.
    base_.WaitUntil(cv, lock, base_.Now() + std::min(deadline - now, kSlice), ready);
  }
}

}  // namespace halvane
