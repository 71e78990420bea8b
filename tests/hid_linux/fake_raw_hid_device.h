#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "hid/linux/raw_hid_device.h"

namespace halvane::testing {

// What the test sees of a fake node after handing the device to a connection.
struct FakeNode {
  std::mutex mutex;
  std::deque<std::vector<uint8_t>> input;  // reports the next reads return
  // With a clock: reports that arrive at a time on it, in order. A read that waits moves the
  // clock on to the next arrival, or by its whole timeout when none comes within it.
  ManualClock* clock = nullptr;
  std::deque<std::pair<Clock::TimePoint, std::vector<uint8_t>>> arrivals;
  std::vector<std::vector<uint8_t>> written;
  bool failReads = false;
  bool streaming = false;  // a report is always waiting
  // While held, a read or a write stops inside the node until Release.
  void Hold() {
    std::lock_guard lock(mutex);
    held = true;
  }
  // Only writes stop: the kernel holds a transfer while reports still come in.
  void HoldWrites() {
    std::lock_guard lock(mutex);
    held = true;
    writesOnly = true;
  }
  void Release() {
    std::lock_guard lock(mutex);
    held = false;
    writesOnly = false;
    gate.notify_all();
  }
  // Until a call is stopped at the held gate.
  void AwaitStopped() {
    std::unique_lock lock(mutex);
    gate.wait(lock, [&] { return stopped > 0; });
  }
  void StopWhileHeld(bool isWrite) {
    std::unique_lock lock(mutex);
    if (!held || (writesOnly && !isWrite))
      return;
    ++stopped;
    gate.notify_all();
    gate.wait(lock, [&] { return !held; });
    --stopped;
  }
  std::condition_variable gate;
  bool held = false;
  bool writesOnly = false;
  int stopped = 0;

  std::atomic<int> reads{0};
  std::atomic<bool> inRead{false};
  std::atomic<bool> inWrite{false};
  std::atomic<int> halvesReleased{0};
  std::atomic<bool> released{false};       // both halves
  std::atomic<bool> releasedInUse{false};  // a half, while a call was inside it
  std::atomic<bool> overlapped{false};     // two calls were inside one half at once
};

// One half of the node: counts the calls inside it, and a call that finds another one inside
// the same half is a fault (`overlapped`), as it would corrupt a handle that is not thread-safe.
class FakeHalf {
 protected:
  explicit FakeHalf(std::shared_ptr<FakeNode> node) : node_(std::move(node)) {}
  ~FakeHalf() {
    if (inside_ > 0)
      node_->releasedInUse = true;
    if (++node_->halvesReleased == 2)
      node_->released = true;
  }
  class Inside {
   public:
    explicit Inside(FakeHalf& half) : half_(half) {
      if (half_.inside_.fetch_add(1) > 0)
        half_.node_->overlapped = true;
    }
    ~Inside() { --half_.inside_; }
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;

   private:
    FakeHalf& half_;
  };

  std::shared_ptr<FakeNode> node_;
  std::atomic<int> inside_{0};
};

// hidraw's reading side, scripted: a read with nothing queued waits and times out; on the
// node's clock when it has one, otherwise briefly in real time.
class FakeReportReader final : public RawReportReader, FakeHalf {
 public:
  explicit FakeReportReader(std::shared_ptr<FakeNode> node) : FakeHalf(std::move(node)) {}

  int Read(std::span<uint8_t> buffer, int timeoutMs) override {
    const Inside inside(*this);
    node_->inRead = true;
    ++node_->reads;
    node_->StopWhileHeld(false);
    int result = Take(buffer);
    if (result == 0 && timeoutMs > 0) {
      if (node_->clock != nullptr) {
        WaitOnClock(Clock::Duration(timeoutMs));
        result = Take(buffer);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    node_->inRead = false;
    return result;
  }

 private:
  void WaitOnClock(Clock::Duration timeout) {
    ManualClock& clock = *node_->clock;
    const Clock::TimePoint until = clock.Now() + timeout;
    std::lock_guard lock(node_->mutex);
    if (node_->arrivals.empty() || node_->arrivals.front().first > until) {
      clock.Advance(timeout);
      return;
    }
    clock.Advance(node_->arrivals.front().first - clock.Now());
    node_->input.push_back(std::move(node_->arrivals.front().second));
    node_->arrivals.pop_front();
  }

  int Take(std::span<uint8_t> buffer) {
    std::lock_guard lock(node_->mutex);
    if (node_->failReads)
      return -1;
    if (node_->streaming) {
      std::fill(buffer.begin(), buffer.begin() + 32, uint8_t{0x42});
      return 32;
    }
    if (node_->input.empty())
      return 0;
    const std::vector<uint8_t> report = std::move(node_->input.front());
    node_->input.pop_front();
    const size_t size = std::min(report.size(), buffer.size());
    std::copy_n(report.begin(), size, buffer.begin());
    return static_cast<int>(size);
  }
};

class FakeReportWriter final : public RawReportWriter, FakeHalf {
 public:
  explicit FakeReportWriter(std::shared_ptr<FakeNode> node) : FakeHalf(std::move(node)) {}

  int Write(std::span<const uint8_t> data) override {
    const Inside inside(*this);
    node_->inWrite = true;
    node_->StopWhileHeld(true);
    {
      std::lock_guard lock(node_->mutex);
      node_->written.emplace_back(data.begin(), data.end());
    }
    node_->inWrite = false;
    return static_cast<int>(data.size());
  }
};

inline RawHidDevice OpenFakeNode(const std::shared_ptr<FakeNode>& node) {
  return RawHidDevice{std::make_unique<FakeReportReader>(node),
                      std::make_unique<FakeReportWriter>(node)};
}

}  // namespace halvane::testing
