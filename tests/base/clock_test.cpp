/*
 * Checks ManualClock's virtual time: sleeps and deadline waits advance it rather than the wall
 * clock, and a wait woken by another thread ends before its deadline.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace halvane {
namespace {

using std::chrono::milliseconds;

TEST(ManualClock, SleepMovesVirtualTimeAndCalendarSecondsFollow) {
  ManualClock clock;
  const auto start = clock.Now();
  const int64_t startSeconds = clock.CalendarSeconds();
  clock.SleepFor(milliseconds(10'500));
  EXPECT_EQ(clock.Now() - start, milliseconds(10'500));
  // 10.5 seconds of sleep moves the calendar by whole seconds only: 10.
  EXPECT_EQ(clock.CalendarSeconds() - startSeconds, 10);
}

TEST(ManualClock, WaitNobodyEndsReturnsAtTheDeadlineExactly) {
  ManualClock clock;
  std::mutex mutex;
  std::condition_variable cv;
  std::unique_lock lock(mutex);
  const auto deadline = clock.Now() + milliseconds(10'050);
  EXPECT_FALSE(clock.WaitUntil(cv, lock, deadline, [] { return false; }));
  // The predicate never holds, so the clock moves to the deadline itself instead of waiting 10.05
  // real seconds, and stops exactly there.
  EXPECT_EQ(clock.Now(), deadline);  // never past it
}

TEST(ManualClock, WaitEndsWhenAnotherThreadMakesItReady) {
  ManualClock clock;
  std::mutex mutex;
  std::condition_variable cv;
  bool ready = false;
  std::thread other([&] {
    std::lock_guard lock(mutex);
    ready = true;
    cv.notify_all();
  });
  std::unique_lock lock(mutex);
  const auto deadline = clock.Now() + milliseconds(3'600'000);
  EXPECT_TRUE(clock.WaitUntil(cv, lock, deadline, [&] { return ready; }));
  lock.unlock();
  other.join();
  // An hour's deadline: the other thread's notify ended the wait long before virtual time reached
  // it.
  EXPECT_LT(clock.Now(), deadline);
}

}  // namespace
}  // namespace halvane
