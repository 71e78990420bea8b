#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "hid/windows/overlapped_file.h"

namespace halvane::testing {

// How the scripted interface treats one transfer.
struct ScriptedTransfer {
  // When the transfer ends, counted from its start; nullopt: only a cancel ends it.
  std::optional<std::chrono::milliseconds> endsAfter = std::chrono::milliseconds(0);
  std::vector<uint8_t> report;        // reads: the input report that arrives
  bool refused = false;               // ReadFile/WriteFile fails at once (device gone)
  bool endsInFailure = false;         // it ends with an error (device gone meanwhile)
  std::optional<DWORD> claimedBytes;  // a driver that reports this many bytes moved
  bool keptAfterCancel = false;       // a driver that does not end it when it is cancelled
};

// The interface as a test scripts and inspects it. Shared with the fake file, so it stays
// readable after the connection has released the file.
struct FakeInterface {
  std::deque<ScriptedTransfer> writes;  // taken in order; once empty, transfers never end
  std::deque<ScriptedTransfer> reads;
  // A wait on a transfer that only a cancel ends blocks until the wake event is set, instead of
  // letting virtual time run out: a device that never answers, under a limit nobody reaches.
  bool blockWhilePending = false;

  std::vector<std::vector<uint8_t>> written;  // writes that completed, as sent
  std::vector<size_t> readBufferSizes;        // the buffer of each read started
  std::atomic<int> waits{0};
  int started = 0;
  int cancels = 0;
  int flushes = 0;
  bool inFlight = false;             // a transfer started and not yet collected by Finish
  std::vector<std::string> misuses;  // calls real Win32 would punish (hang, corrupt memory)
  std::atomic<bool> released{false};
  bool releasedInFlight = false;
};

// An OverlappedFile over a FakeInterface, on virtual time: a wait that the transfer outlasts
// advances the clock by the whole wait, one that it does not by the time the transfer took.
class FakeOverlappedFile final : public OverlappedFile {
 public:
  FakeOverlappedFile(std::shared_ptr<FakeInterface> device, ManualClock& clock)
      : device_(std::move(device)), clock_(clock) {}
  ~FakeOverlappedFile() override {
    device_->releasedInFlight = device_->inFlight;
    device_->released = true;
  }

  bool StartWrite(std::span<const uint8_t> data, OVERLAPPED& io) override {
    return Start(io, device_->writes, {}, std::vector<uint8_t>(data.begin(), data.end()), false);
  }
  bool StartRead(std::span<uint8_t> buffer, OVERLAPPED& io) override {
    device_->readBufferSizes.push_back(buffer.size());
    return Start(io, device_->reads, buffer, {}, true);
  }

  TransferWait Wait(OVERLAPPED& io, HANDLE wake, DWORD timeoutMs) override {
    ++device_->waits;
    if (!Current(io, "wait"))
      return TransferWait::Failed;
    if (ended_ || (cancelled_ && !script_.keptAfterCancel))
      return TransferWait::Completed;
    const std::chrono::milliseconds timeout(timeoutMs);
    if (script_.endsAfter && *script_.endsAfter <= timeout) {
      clock_.Advance(*script_.endsAfter);
      End();
      return TransferWait::Completed;
    }
    if (wake != nullptr && ::WaitForSingleObject(wake, 0) == WAIT_OBJECT_0)
      return TransferWait::Woken;
    if (wake != nullptr && !script_.endsAfter && device_->blockWhilePending) {
      ::WaitForSingleObject(wake, INFINITE);
      return TransferWait::Woken;
    }
    clock_.Advance(timeout);
    if (script_.endsAfter)
      *script_.endsAfter -= timeout;
    return TransferWait::TimedOut;
  }

  void Cancel(OVERLAPPED& io) override {
    ++device_->cancels;
    if (Current(io, "cancel") && !ended_)
      cancelled_ = true;
  }

  std::optional<DWORD> Finish(OVERLAPPED& io) override {
    if (!Current(io, "finish"))
      return std::nullopt;
    if (!ended_ && cancelled_ && script_.keptAfterCancel) {
      device_->misuses.push_back("finish waited for a transfer the driver kept after its cancel");
    } else if (!ended_ && !cancelled_) {
      if (!script_.endsAfter) {
        // GetOverlappedResult would wait for ever.
        device_->misuses.push_back("finish waited for a transfer nobody cancelled");
      } else {
        clock_.Advance(*script_.endsAfter);
        End();
      }
    }
    device_->inFlight = false;
    if (!ended_ || script_.endsInFailure)
      return std::nullopt;
    return bytes_;
  }

  void FlushQueue() override { ++device_->flushes; }
  HANDLE NativeHandle() const override { return reinterpret_cast<HANDLE>(uintptr_t{0x4B7}); }

 private:
  bool Start(OVERLAPPED& io, std::deque<ScriptedTransfer>& queue, std::span<uint8_t> buffer,
             std::vector<uint8_t> data, bool isRead) {
    if (device_->inFlight)
      device_->misuses.push_back("a transfer started while another was in flight");
    if (io.hEvent == nullptr)
      device_->misuses.push_back("a transfer without an event");
    ScriptedTransfer script;
    script.endsAfter = std::nullopt;
    if (!queue.empty()) {
      script = queue.front();
      queue.pop_front();
    }
    if (script.refused)
      return false;
    ++device_->started;
    device_->inFlight = true;
    io_ = &io;
    script_ = std::move(script);
    buffer_ = buffer;
    data_ = std::move(data);
    isRead_ = isRead;
    ended_ = false;
    cancelled_ = false;
    bytes_ = 0;
    if (script_.endsAfter && script_.endsAfter->count() == 0)
      End();
    return true;
  }

  void End() {
    ended_ = true;
    if (script_.endsInFailure)
      return;
    if (!isRead_) {
      device_->written.push_back(data_);
      bytes_ = static_cast<DWORD>(data_.size());
    } else {
      const size_t count = std::min(script_.report.size(), buffer_.size());
      std::copy_n(script_.report.begin(), count, buffer_.begin());
      bytes_ = static_cast<DWORD>(count);
    }
    if (script_.claimedBytes)
      bytes_ = *script_.claimedBytes;
  }

  bool Current(const OVERLAPPED& io, const char* call) {
    if (device_->inFlight && &io == io_)
      return true;
    device_->misuses.push_back(std::string(call) + " of a transfer that is not in flight");
    return false;
  }

  std::shared_ptr<FakeInterface> device_;
  ManualClock& clock_;
  OVERLAPPED* io_ = nullptr;
  ScriptedTransfer script_;
  std::span<uint8_t> buffer_;
  std::vector<uint8_t> data_;
  bool isRead_ = false;
  bool ended_ = false;
  bool cancelled_ = false;
  DWORD bytes_ = 0;
};

}  // namespace halvane::testing
