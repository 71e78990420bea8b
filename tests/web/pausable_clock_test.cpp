/*
 * Checks that PausableClock, wrapped around a ManualClock, counts only the base clock's time while
 * not paused. Both Now and CalendarMilliseconds freeze on Pause and carry on from the frozen value
 * after Resume. WaitUntil deadlines measured on it cannot expire during a pause.
 */
#include "ui/web/pausable_clock.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace halvane {
namespace {

using std::chrono::milliseconds;

TEST(PausableClock, StandsStillWhilePausedAndGoesOnFromThere) {
  ManualClock base;
  PausableClock clock(base);
  const Clock::TimePoint start = clock.Now();
  const int64_t calendarStart = clock.CalendarMilliseconds();
  base.Advance(milliseconds(300));
  clock.Pause();
  base.Advance(milliseconds(20'000));
  // The 300 ms before Pause count; the 20 000 ms that pass while paused do not.
  EXPECT_EQ(clock.Now() - start, milliseconds(300));
  EXPECT_EQ(clock.CalendarMilliseconds() - calendarStart, 300);
  clock.Resume();
  base.Advance(milliseconds(200));
  // 300 ms before the pause plus 200 ms after Resume gives 500.
  EXPECT_EQ(clock.Now() - start, milliseconds(500));
  EXPECT_EQ(clock.CalendarMilliseconds() - calendarStart, 500);
}

// The bootloader's deadline cannot pass while the page asks the user to pick it.
TEST(PausableClock, ADeadlineDoesNotPassWhilePaused) {
  ManualClock base(milliseconds(100), std::chrono::microseconds(50));
  PausableClock clock(base);
  std::mutex mutex;
  std::condition_variable cv;
  std::unique_lock lock(mutex);
  const Clock::TimePoint baseStart = base.Now();
  clock.Pause();
  // The predicate only turns true after 20 000 ms of base time, twenty times the 1000 ms deadline,
  // so a true result shows the paused deadline never fired.
  EXPECT_TRUE(clock.WaitUntil(cv, lock, clock.Now() + milliseconds(1000),
                              [&] { return base.Now() - baseStart >= milliseconds(20'000); }));
  clock.Resume();
  const Clock::TimePoint resumed = base.Now();
  // Once resumed, a predicate that never holds makes WaitUntil give up at the deadline and return
  // false, after at least 1000 ms of base time.
  EXPECT_FALSE(clock.WaitUntil(cv, lock, clock.Now() + milliseconds(1000), [] { return false; }));
  EXPECT_GE(base.Now() - resumed, milliseconds(1000));
}

}  // namespace
}  // namespace halvane
