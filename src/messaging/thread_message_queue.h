#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "base/clock.h"

namespace halvane {

struct ThreadMessage {
  uint32_t message = 0;
  uint64_t wParam = 0;
  int64_t lParam = 0;
  // What the message is about, kept alive for the reader; null when it carries nothing. Poster
  // and reader agree on its type by the message number (an arrival: the arriving entry). It
  // travels with the message because whatever the poster could look up later may have changed
  // by the time the reader gets there.
  std::shared_ptr<void> object;
};

// The worker thread's message queue (what PostThreadMessage/GetMessage give on Windows).
//
// Contract:
//  - Post: any thread, never blocks; false once the queue is closed (the thread has ended),
//    and the message then goes nowhere.
//  - GetUntil: the owning worker only; takes the oldest message, waiting on `clock` until one
//    arrives or `deadline` passes (then nullopt). Messages are never dispatched, only taken.
//  - Close: any thread; later posts fail, waiting readers return nullopt.
class ThreadMessageQueue {
 public:
  explicit ThreadMessageQueue(Clock& clock) : clock_(clock) {}

  bool Post(uint32_t message, uint64_t wParam, int64_t lParam,
            std::shared_ptr<void> object = nullptr);
  [[nodiscard]] std::optional<ThreadMessage> GetUntil(Clock::TimePoint deadline);
  void Close();
  [[nodiscard]] size_t Size() const;

 private:
  Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<ThreadMessage> queue_;
  bool closed_ = false;
};

}  // namespace halvane
