/*
 * A mutex-guarded FIFO that any thread posts to and one reader takes from; the condition variable
 * is notified after each post and on Close, and the reader waits through the injected clock.
 */
#include "messaging/thread_message_queue.h"

namespace halvane {

bool ThreadMessageQueue::Post(uint32_t message, uint64_t wParam, int64_t lParam,
                              std::shared_ptr<void> object) {
  {
    std::lock_guard lock(mutex_);
    if (closed_)
      return false;
    queue_.push_back(ThreadMessage{message, wParam, lParam, std::move(object)});
  }
  cv_.notify_all();
  return true;
}

std::optional<ThreadMessage> ThreadMessageQueue::GetUntil(Clock::TimePoint deadline) {
  std::unique_lock lock(mutex_);
  if (!clock_.WaitUntil(cv_, lock, deadline, [&] { return closed_ || !queue_.empty(); })) {
    return std::nullopt;
  }
  // Reached after Close with nothing left; messages queued before Close are still handed out
  // first.
  if (queue_.empty())
    return std::nullopt;
  ThreadMessage message = std::move(queue_.front());
  queue_.pop_front();
  return message;
}

void ThreadMessageQueue::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  cv_.notify_all();
}

size_t ThreadMessageQueue::Size() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace halvane
