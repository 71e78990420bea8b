/*
 * Queues messages from any thread for the UI thread and runs them through the handler there. Post
 * and Send share Enqueue, which appends under mutex_ and wakes the UI thread at most once per
 * dispatch, tracked by wakePending_; DispatchPending drains the queue in order and, for each Send,
 * stores the result and releases the blocked sender through doneCv_. Close is final: it empties
 * the queue and releases every waiter.
 */
#include "messaging/main_window_link.h"

#include <atomic>
#include <cstdint>

namespace halvane {

MainWindowLink::MainWindowLink(MessageHandler* handler)
    : handler_(handler), uiThread_(std::this_thread::get_id()) {}

MainWindowLink::~MainWindowLink() {
  Close();
}

void MainWindowLink::SetWakeCallback(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

// The callback is copied under the lock and called outside it, so a callback that calls back into
// the link cannot deadlock on mutex_.
void MainWindowLink::Wake() {
  notify_.Signal();
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    wake = wake_;
  }
  if (wake)
    wake();
}

bool MainWindowLink::Enqueue(std::shared_ptr<Pending> pending, bool wake) {
  bool wakeNow = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_)
      return false;
    queue_.push_back(std::move(pending));
    if (wake) {
      // Only the first waking message since the last dispatch began sets wakeNow; three posts
      // before the UI thread dispatches give one Wake.
      wakeNow = !wakePending_;
      wakePending_ = true;
    }
  }
  if (!wake)
    return true;
  // Notified for each waking message, even when Wake is skipped, so a WaitAndDispatch in progress
  // returns.
  queuedCv_.notify_all();
  if (wakeNow)
    Wake();
  return true;
}

std::shared_ptr<MainWindowLink::Pending> MainWindowLink::MakePending(
    uint32_t message, uint64_t wParam, int64_t lParam, std::span<const uint8_t> data) {
  auto pending = std::make_shared<Pending>();
  pending->message = message;
  pending->wParam = wParam;
  pending->lParam = lParam;
  pending->data.assign(data.begin(), data.end());
  return pending;
}

void MainWindowLink::Post(uint32_t message, uint64_t wParam, int64_t lParam,
                          std::span<const uint8_t> data) {
  (void)Enqueue(MakePending(message, wParam, lParam, data), true);
}

void MainWindowLink::PostWithoutWaking(uint32_t message, uint64_t wParam, int64_t lParam,
                                       std::span<const uint8_t> data) {
  (void)Enqueue(MakePending(message, wParam, lParam, data), false);
}

bool MainWindowLink::Send(uint32_t message, uint64_t wParam, int64_t lParam,
                          std::span<const uint8_t> data, int64_t* result) {
  // Queuing here would deadlock, since only this thread dispatches; the handler runs at once,
  // ahead of anything still queued.
  if (OnUiThread()) {
    if (IsClosed() || handler_ == nullptr)
      return false;
    const int64_t r = handler_->HandleMessage(message, wParam, lParam, data);
    if (result != nullptr)
      *result = r;
    return true;
  }
  auto pending = MakePending(message, wParam, lParam, data);
  pending->isSend = true;
  if (!Enqueue(pending, true))
    return false;
  std::unique_lock lock(mutex_);
  // Ends when DispatchPending marks this message done or when Close runs; Close clears the queue,
  // so a message not yet taken returns false.
  doneCv_.wait(lock, [&] { return pending->done || closed_; });
  if (!pending->done)
    return false;
  if (result != nullptr)
    *result = pending->result;
  return true;
}

size_t MainWindowLink::DispatchPending() {
  // Before the queue is looked at, so a message queued meanwhile signals again. Both the
  // signal and the flag are cleared before the first message is taken: a message queued from
  // here on either is taken by this pass or wakes the thread again (a handler that runs a modal
  // loop dispatches it there).
  notify_.Reset();
  {
    std::lock_guard lock(mutex_);
    wakePending_ = false;
  }
  size_t handled = 0;
  for (;;) {
    std::shared_ptr<Pending> pending;
    {
      std::lock_guard lock(mutex_);
      if (closed_ || queue_.empty())
        break;
      pending = queue_.front();
      queue_.pop_front();
    }
    int64_t r = 0;
    if (handler_ != nullptr) {
      r = handler_->HandleMessage(pending->message, pending->wParam, pending->lParam,
                                  pending->data);
    }
    ++handled;
    // done and result are written under mutex_ so that the sender's wait predicate sees them.
    if (pending->isSend) {
      std::lock_guard lock(mutex_);
      pending->result = r;
      pending->done = true;
      doneCv_.notify_all();
    }
  }
  return handled;
}

size_t MainWindowLink::WaitAndDispatch(std::chrono::milliseconds timeout) {
  {
    std::unique_lock lock(mutex_);
    // Close also ends the wait; after a timeout the dispatch still runs and may handle nothing.
    queuedCv_.wait_for(lock, timeout, [&] { return closed_ || !queue_.empty(); });
  }
  return DispatchPending();
}

void MainWindowLink::Close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_)
      return;
    closed_ = true;
    // Queued messages are dropped unhandled; their senders find done false and return false.
    queue_.clear();
  }
  doneCv_.notify_all();
  queuedCv_.notify_all();
}

bool MainWindowLink::IsClosed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace halvane
