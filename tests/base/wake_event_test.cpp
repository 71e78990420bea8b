/*
 * Tests WakeEvent, a signal that stays raised until reset and is reached through its WaitHandle,
 * together with WaitForAny, which waits on a span of handles up to a timeout and returns whether
 * any of them was signalled.
 */
#include "base/wake_event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace halvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A zero timeout turns the wait into a poll of the current state.
bool Signalled(const WakeEvent& event) {
  const WaitHandle handle = event.Handle();
  return WaitForAny({&handle, 1}, milliseconds(0));
}

// The loops reset before they take what was announced; the event must therefore stay raised
// until that reset, however often it was raised, and a single reset must lower it.
TEST(WakeEvent, StaysSignalledUntilOneReset) {
  WakeEvent event;
  ASSERT_TRUE(event.Handle().Valid());
  EXPECT_FALSE(Signalled(event));
  event.Signal();
  event.Signal();
  EXPECT_TRUE(Signalled(event));
  EXPECT_TRUE(Signalled(event)) << "a wait must not consume the signal";
  event.Reset();
  EXPECT_FALSE(Signalled(event));
  // Resetting an event that is already lowered must leave it lowered and must not disturb the next
  // Signal.
  event.Reset();
  EXPECT_FALSE(Signalled(event));
  event.Signal();
  EXPECT_TRUE(Signalled(event));
}

TEST(WakeEvent, ASignalFromAnotherThreadEndsAWaitEarly) {
  WakeEvent event;
  const WaitHandle handle = event.Handle();
  const auto start = steady_clock::now();
  std::thread signaller([&] {
    std::this_thread::sleep_for(milliseconds(20));
    event.Signal();
  });
  EXPECT_TRUE(WaitForAny({&handle, 1}, milliseconds(10'000)));
  signaller.join();
  // The bound lies far below the 10 s timeout, so passing shows the wait ended on the signal after
  // about 20 ms.
  EXPECT_LT(steady_clock::now() - start, milliseconds(5'000));
}

TEST(WaitForAny, AnyOneOfSeveralEndsTheWait) {
  WakeEvent quiet;
  WakeEvent raised;
  raised.Signal();
  // A default-constructed WaitHandle in the set must not keep the other handles from ending the
  // wait.
  const WaitHandle handles[] = {WaitHandle(), quiet.Handle(), raised.Handle()};
  EXPECT_TRUE(WaitForAny(handles, milliseconds(5'000)));
}

TEST(WaitForAny, NothingSignalledWaitsTheWholeTimeout) {
  WakeEvent quiet;
  // A default WaitHandle is never signalled either, so it too must wait the full timeout.
  for (const WaitHandle handle : {quiet.Handle(), WaitHandle()}) {
    const auto start = steady_clock::now();
    EXPECT_FALSE(WaitForAny({&handle, 1}, milliseconds(30)));
    EXPECT_GE(steady_clock::now() - start, milliseconds(15)) << "Windows timers tick in ~16 ms";
  }
}

}  // namespace
}  // namespace halvane
