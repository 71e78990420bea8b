#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "base/wake_event.h"

namespace halvane {

// What receives the main window's messages: the dialog controller, or a test's recorder.
// HandleMessage always runs on the UI thread.
class MessageHandler {
 public:
  virtual ~MessageHandler() = default;
  virtual int64_t HandleMessage(uint32_t message, uint64_t wParam, int64_t lParam,
                                std::span<const uint8_t> data) = 0;
};

// The one way other code reaches the main window: post a message (queued, no wait) or send one
// (the handler runs on the UI thread and the sender waits for it).
//
// Contract:
//  - The link is created on the UI thread; that thread is the UI thread from then on.
//  - Post: any thread, never blocks; `data` is copied. Dropped after Close().
//  - PostWithoutWaking: as Post, but wakes nobody (neither NotifyHandle(), the wake callback nor
//    WaitAndDispatch): the message waits in the queue for the next dispatch, which a later
//    message that wakes brings about, and is handled before that message. For a stream of which
//    only now and then one needs to be seen at once.
//  - Send: any thread. From the UI thread the handler runs directly (re-entrantly, as a window
//    procedure would). From another thread the message is queued, the UI thread is woken
//    through NotifyHandle()/the wake callback, and the caller blocks until the handler has run or
//    the link is closed. Returns false when the message was not handled (link closed).
//  - Waking: a message queued while an earlier wake is unanswered (no DispatchPending has
//    started since) wakes nobody; the dispatch that answers it takes this message too. So a
//    worker posting a message per block costs one wake per dispatch, not one per message.
//  - DispatchPending: UI thread only; runs every queued message in the order it was queued.
//  - Close: UI thread; every waiting and later Send returns false at once, so shutting the
//    window down can never deadlock against a worker blocked in a Send.
class MainWindowLink {
 public:
  explicit MainWindowLink(MessageHandler* handler);
  ~MainWindowLink();
  MainWindowLink(const MainWindowLink&) = delete;
  MainWindowLink& operator=(const MainWindowLink&) = delete;

  void Post(uint32_t message, uint64_t wParam, int64_t lParam, std::span<const uint8_t> data = {});
  void PostWithoutWaking(uint32_t message, uint64_t wParam, int64_t lParam,
                         std::span<const uint8_t> data = {});
  bool Send(uint32_t message, uint64_t wParam, int64_t lParam, std::span<const uint8_t> data = {},
            int64_t* result = nullptr);

  // Signalled while messages that woke the UI thread wait for DispatchPending (which resets
  // it), for loops that wait on native handles; the wake callback serves the others.
  [[nodiscard]] WaitHandle NotifyHandle() const { return notify_.Handle(); }
  // Called from the queuing thread whenever a queued message wakes the UI thread (Qt uses it to
  // schedule a dispatch on its event loop). Set it before any other thread uses the link.
  void SetWakeCallback(std::function<void()> wake);

  // UI thread. Returns the number of messages handled.
  size_t DispatchPending();
  // UI thread: waits up to `timeout` for a message, then dispatches. Returns messages handled.
  size_t WaitAndDispatch(std::chrono::milliseconds timeout);

  void Close();
  [[nodiscard]] bool IsClosed() const;
  [[nodiscard]] bool OnUiThread() const { return std::this_thread::get_id() == uiThread_; }

 private:
  struct Pending {
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
    std::vector<uint8_t> data;
    bool isSend = false;
    bool done = false;
    int64_t result = 0;
  };

  // Queues `pending` unless closed; with `wake`, wakes the UI thread unless a wake is still
  // unanswered.
  bool Enqueue(std::shared_ptr<Pending> pending, bool wake);
  // A queued message with a copy of `data`.
  static std::shared_ptr<Pending> MakePending(uint32_t message, uint64_t wParam, int64_t lParam,
                                              std::span<const uint8_t> data);
  void Wake();

  MessageHandler* handler_;
  std::thread::id uiThread_;
  WakeEvent notify_;
  std::function<void()> wake_;
  mutable std::mutex mutex_;
  std::condition_variable doneCv_;
  std::condition_variable queuedCv_;
  std::deque<std::shared_ptr<Pending>> queue_;
  bool closed_ = false;
  // A wake went out that no DispatchPending has started to answer yet.
  bool wakePending_ = false;
};

}  // namespace halvane
