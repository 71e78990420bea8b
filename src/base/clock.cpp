/*
 * Implements the two clocks. SystemClock reads the steady clock for deadlines and the system
 * calendar for wall time, and it blocks for real. ManualClock keeps a single atomic millisecond
 * counter that only SleepFor, Advance and WaitUntil move. Its Now, CalendarSeconds and
 * CalendarMilliseconds all read that counter, so virtual monotonic time and calendar time move
 * together.
 */
#include "base/clock.h"

#include <algorithm>
#include <ctime>
#include <thread>

namespace halvane {

Clock::TimePoint SystemClock::Now() const {
  return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

int64_t SystemClock::CalendarSeconds() const {
  return static_cast<int64_t>(std::time(nullptr));
}

int64_t SystemClock::CalendarMilliseconds() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void SystemClock::SleepFor(Duration duration) {
  std::this_thread::sleep_for(duration);
}

bool SystemClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                            TimePoint deadline, const std::function<bool()>& ready) {
  return cv.wait_until(lock, deadline, ready);
}

SystemClock& SystemClock::Instance() {
  static SystemClock clock;
  return clock;
}

// Virtual time starts well away from zero so that subtracting limits never goes negative, and
// at a whole second so that calendar seconds and milliseconds agree.
ManualClock::ManualClock(Duration step, std::chrono::microseconds realSlice)
    : nowMs_(1'000'000'000), step_(step), realSlice_(realSlice) {}

Clock::TimePoint ManualClock::Now() const {
  return TimePoint(Duration(nowMs_.load()));
}

int64_t ManualClock::CalendarSeconds() const {
  return nowMs_.load() / 1000;
}

int64_t ManualClock::CalendarMilliseconds() const {
  return nowMs_.load();
}

void ManualClock::SleepFor(Duration duration) {
  Advance(duration);
}

void ManualClock::Advance(Duration duration) {
  // Zero or negative durations are ignored, so virtual time never goes backwards.
  if (duration.count() > 0)
    nowMs_.fetch_add(duration.count());
}

bool ManualClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                            TimePoint deadline, const std::function<bool()>& ready) {
  while (!ready()) {
    const TimePoint now = Now();
    if (now >= deadline)
      return false;
    // A real wait gives other threads a slice in which to make ready() true; a notify only ends
    // the slice early.
    cv.wait_for(lock, realSlice_);
    if (ready())
      return true;
    // The advance is clamped so virtual time lands exactly on the deadline. With step 100 and 30
    // ms left, it advances 30, and the next pass returns false.
    Advance(std::min<Duration>(step_, deadline - Now()));
  }
  return true;
}

}  // namespace halvane
