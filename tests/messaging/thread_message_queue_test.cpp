/*
 * Checks ThreadMessageQueue: other threads Post into it, and one reader drains it with GetUntil up
 * to a deadline on a given clock. Under ManualClock, whether a call waited shows in whether the
 * clock moved. The cross-thread test uses the system clock so that a real wake is needed. After
 * Close, Post returns false and GetUntil gives nothing.
 */
#include "messaging/thread_message_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace halvane {
namespace {

using std::chrono::milliseconds;

TEST(ThreadMessageQueue, MessagesPostedEarlierAreTakenFirstWithoutWaiting) {
  ManualClock clock;
  ThreadMessageQueue queue(clock);
  ASSERT_TRUE(queue.Post(0x046E, 0x8000, 0));
  ASSERT_TRUE(queue.Post(0x046E, 0x8004, 0));
  const auto start = clock.Now();
  EXPECT_EQ(queue.GetUntil(start + milliseconds(10'000))->wParam, 0x8000u);
  EXPECT_EQ(queue.GetUntil(start + milliseconds(10'000))->wParam, 0x8004u);
  // The clock has not moved, so neither call waited for messages already queued.
  EXPECT_EQ(clock.Now(), start);
}

TEST(ThreadMessageQueue, WaitEndsAtTheDeadlineWhenNothingComes) {
  ManualClock clock;
  ThreadMessageQueue queue(clock);
  const auto deadline = clock.Now() + milliseconds(10'000);
  EXPECT_FALSE(queue.GetUntil(deadline).has_value());
  // The manual clock ends exactly at the deadline, so the empty wait ran its full length before
  // returning nothing.
  EXPECT_EQ(clock.Now(), deadline);
}

TEST(ThreadMessageQueue, PostFromAnotherThreadWakesTheWaiter) {
  // The real clock is needed because the poster thread must wake a reader blocked in real time; 60
  // s only bounds the wait.
  SystemClock& clock = SystemClock::Instance();
  ThreadMessageQueue queue(clock);
  std::thread poster([&] { queue.Post(0x046E, 0x8000, 0); });
  const auto message = queue.GetUntil(clock.Now() + milliseconds(60'000));
  poster.join();
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->message, 0x046Eu);
}

TEST(ThreadMessageQueue, AClosedQueueRefusesPostsAndReleasesItsReader) {
  ManualClock clock;
  ThreadMessageQueue queue(clock);
  queue.Close();
  EXPECT_FALSE(queue.Post(0x046E, 0x8000, 0));
  // Even with a deadline in the future, a closed queue hands out no message.
  EXPECT_FALSE(queue.GetUntil(clock.Now() + milliseconds(10'000)).has_value());
}

}  // namespace
}  // namespace halvane
