/*
 * Checks how MainWindowLink carries messages from any thread to one handler that runs on the
 * dispatching thread, here the test thread that created the link. Send from that thread calls the
 * handler at once. From a worker, Send queues the message, signals the notify handle or wake
 * callback, and blocks until DispatchPending or WaitAndDispatch runs it. Post queues without
 * waiting, and PostWithoutWaking queues without signalling. Close refuses everything afterwards
 * and releases a blocked sender with false.
 */
#include "messaging/main_window_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "base/wait_handle.h"
#include "recording_handler.h"

namespace halvane {
namespace {

using std::chrono::milliseconds;
using testing_support::RecordingHandler;

TEST(MainWindowLink, SendFromTheUiThreadRunsTheHandlerDirectly) {
  RecordingHandler handler;
  MainWindowLink link(&handler);
  int64_t result = 0;
  // Called on the thread that created the link, so nothing is queued: the handler runs before Send
  // returns, and its return value lands in result.
  EXPECT_TRUE(link.Send(0x0402, 0, 37, {}, &result));
  ASSERT_EQ(handler.entries.size(), 1u);
  EXPECT_EQ(handler.entries[0].thread, std::this_thread::get_id());
  EXPECT_EQ(result, 1);
}

TEST(MainWindowLink, SendFromAWorkerWaitsUntilTheUiThreadHandledIt) {
  RecordingHandler handler;
  MainWindowLink link(&handler);
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    const uint8_t bytes[] = {1, 2, 3};
    EXPECT_TRUE(link.Send(0x004A, 0, 1, bytes));
    returned = true;
  });

  // The handle tells the UI loop that something waits.
  const WaitHandle notify = link.NotifyHandle();
  // Waiting on the notify handle first means the worker's message is already queued when the
  // returned flag is checked. A false flag then shows that Send is still blocked, not merely
  // unstarted.
  ASSERT_TRUE(WaitForAny({&notify, 1}, milliseconds(5000)));
  EXPECT_FALSE(returned.load());
  // DispatchPending returns how many messages it handled, so this loop spins until the worker's
  // one message has run on this thread.
  while (link.DispatchPending() == 0) {
  }
  // Joining before reading the flag ensures the worker has finished its store.
  worker.join();
  EXPECT_TRUE(returned.load());
  ASSERT_EQ(handler.entries.size(), 1u);
  EXPECT_EQ(handler.entries[0].thread, std::this_thread::get_id());
  EXPECT_EQ(handler.entries[0].data, (std::vector<uint8_t>{1, 2, 3}));
}

// Even-numbered messages are posted and odd ones are sent. Seeing wParam 0 to 49 in order proves
// that a Send never overtakes earlier Posts from the same thread.
TEST(MainWindowLink, PostsAndSendsFromOneThreadArriveInOrder) {
  RecordingHandler handler;
  MainWindowLink link(&handler);
  std::thread worker([&] {
    for (uint64_t i = 0; i < 50; ++i) {
      if (i % 2 == 0) {
        link.Post(0x0401, i, 0);
      } else {
        EXPECT_TRUE(link.Send(0x0401, i, 0));
      }
    }
  });
  // The 100 ms limit only bounds each wait; the loop keeps dispatching until all 50 entries exist,
  // and entries is only touched on this thread.
  while (handler.entries.size() < 50)
    link.WaitAndDispatch(milliseconds(100));
  worker.join();
  for (uint64_t i = 0; i < 50; ++i)
    EXPECT_EQ(handler.entries[i].wParam, i);
}

TEST(MainWindowLink, CloseReleasesAWaitingSenderAndDropsLaterMessages) {
  RecordingHandler handler;
  MainWindowLink link(&handler);
  auto blocked = std::async(std::launch::async, [&] { return link.Send(0x004A, 0, 1); });
  const WaitHandle notify = link.NotifyHandle();
  ASSERT_TRUE(WaitForAny({&notify, 1}, milliseconds(5000)));  // the send is queued; it waits

  link.Close();
  // Close must complete the pending Send with false, otherwise get() would block forever.
  EXPECT_FALSE(blocked.get());
  // After Close, Send fails without blocking and a Post is dropped, so DispatchPending finds
  // nothing.
  EXPECT_FALSE(link.Send(0x004A, 0, 1));
  link.Post(0x0401, 0, 0);
  EXPECT_EQ(link.DispatchPending(), 0u);
  EXPECT_TRUE(handler.entries.empty());
}

TEST(MainWindowLink, ABurstOfPostsWakesTheUiThreadOncePerDispatch) {
  RecordingHandler handler;
  MainWindowLink link(&handler);
  std::atomic<int> wakes{0};
  // The callback counts wakes; it is called from whichever thread posts.
  link.SetWakeCallback([&] { ++wakes; });
  std::thread([&] {
    for (uint8_t i = 0; i < 100; ++i) {
      const uint8_t bytes[] = {i};
      // bytes goes out of scope as soon as Post returns, so the matching payloads below show that
      // Post keeps its own copy per message.
      link.Post(0x0401, i, 0, bytes);
    }
  }).join();
  // One hundred posts give a single wake: no further wake comes until a dispatch has drained what
  // the first wake announced.
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_EQ(link.DispatchPending(), 100u);
  for (uint8_t i = 0; i < 100; ++i)
    EXPECT_EQ(handler.entries[i].data, std::vector<uint8_t>{i});

  // Once DispatchPending has emptied the queue, the next post wakes again, taking the count to 2.
  std::thread([&] { link.Post(0x0401, 100, 0); }).join();
  EXPECT_EQ(wakes.load(), 2);
}

TEST(MainWindowLink, APostWithoutWakingWaitsForTheNextMessageThatWakes) {
  RecordingHandler handler;
  MainWindowLink link(&handler);
  std::atomic<int> wakes{0};
  link.SetWakeCallback([&] { ++wakes; });
  const WaitHandle notify = link.NotifyHandle();
  std::thread([&] {
    for (uint64_t i = 0; i < 3; ++i)
      link.PostWithoutWaking(0x0402, i, 0);
  }).join();
  EXPECT_EQ(wakes.load(), 0);
  // A zero timeout tests the handle's current state without waiting; quiet posts leave it
  // unsignalled.
  EXPECT_FALSE(WaitForAny({&notify, 1}, milliseconds(0)));

  std::thread([&] { link.Post(0x0401, 3, 0); }).join();
  EXPECT_EQ(wakes.load(), 1);
  EXPECT_TRUE(WaitForAny({&notify, 1}, milliseconds(0)));
  // The later Post wakes once, and the dispatch then delivers the three quiet messages ahead of
  // it, 4 in all in wParam order.
  EXPECT_EQ(link.DispatchPending(), 4u);
  for (uint64_t i = 0; i < 4; ++i)
    EXPECT_EQ(handler.entries[i].wParam, i);
}

// A handler that runs a modal loop (a question box) must still be woken for what is queued
// while it runs.
TEST(MainWindowLink, AMessageQueuedWhileAHandlerRunsWakesAgain) {
  // Handler that, while handling message 1, has message 2 posted from another thread, checks the
  // notify handle was signalled although a dispatch is still running, then dispatches re-entrantly
  // as a modal loop would.
  class ModalHandler final : public MessageHandler {
   public:
    int64_t HandleMessage(uint32_t message, uint64_t, int64_t, std::span<const uint8_t>) override {
      seen.push_back(message);
      if (message == 1) {
        // Joined so the post is complete before the handle is tested.
        std::thread([this] { link->Post(2, 0, 0); }).join();
        const WaitHandle notify = link->NotifyHandle();
        wokenInside = WaitForAny({&notify, 1}, milliseconds(0));
        link->DispatchPending();
      }
      return 0;
    }
    MainWindowLink* link = nullptr;
    std::vector<uint32_t> seen;
    bool wokenInside = false;
  };
  ModalHandler handler;
  MainWindowLink link(&handler);
  // Set after construction because the link is built from the handler first.
  handler.link = &link;
  std::thread([&] { link.Post(1, 0, 0); }).join();
  link.DispatchPending();
  EXPECT_TRUE(handler.wokenInside);
  // Message 2 is handled exactly once, inside message 1's handler, so the outer DispatchPending
  // does not deliver it again.
  EXPECT_EQ(handler.seen, (std::vector<uint32_t>{1, 2}));
}

}  // namespace
}  // namespace halvane
