#include "hid/linux/hidraw_connection.h"

#include <algorithm>
#include <array>

namespace halvane {

namespace {

// Room for the largest full-speed report plus its ID; anything past the 33-byte form is
// dropped when normalising.
constexpr size_t kReadBufferSize = 65;
// A device that keeps streaming must not hold the flush forever.
constexpr int kMaxFlushedReports = 256;

}  // namespace

HidrawConnection::HidrawConnection(std::unique_ptr<RawHidDevice> device, ReportNumbering numbering,
                                   std::chrono::milliseconds slice, Clock& clock)
    : numbering_(numbering),
      slice_(std::max(slice, std::chrono::milliseconds(1))),
      clock_(clock),
      device_(std::move(device)) {
  if (device_)
    productString_ = device_->ProductString();
}

RawHidDevice* HidrawConnection::UsableDevice() {
  if (closed_.load())
    device_.reset();
  return device_.get();
}

IoStatus HidrawConnection::Write(ConstReport report, std::chrono::milliseconds) {
  std::lock_guard lock(ioMutex_);
  RawHidDevice* device = UsableDevice();
  if (device == nullptr)
    return IoStatus::Failed;
  // The form already starts with the report ID, which is what hidraw expects first.
  const int written = device->Write(report);
  if (UsableDevice() == nullptr || written < 0)
    return IoStatus::Failed;
  return IoStatus::Ok;
}

IoStatus HidrawConnection::Read(Report report, std::chrono::milliseconds limit) {
  const Clock::TimePoint deadline = clock_.Now() + std::max(limit, std::chrono::milliseconds(0));
  std::array<uint8_t, kReadBufferSize> buffer{};

  std::lock_guard lock(ioMutex_);
  for (;;) {
    RawHidDevice* device = UsableDevice();
    if (device == nullptr)
      return IoStatus::Failed;
    const auto wait = std::clamp(deadline - clock_.Now(), Clock::Duration(0), slice_);
    const int read = device->Read(buffer, static_cast<int>(wait.count()));
    if (UsableDevice() == nullptr || read < 0)
      return IoStatus::Failed;
    // A hidraw node is a whole interface: a keyboard's key or media reports share it with the
    // collection we talk to, and one pressed during a transaction is not its reply.
    const bool otherCollection =
        read > 0 && numbering_ == ReportNumbering::Numbered && buffer[0] != report[0];
    if (read > 0 && !otherCollection) {
      const size_t size = std::min(static_cast<size_t>(read), buffer.size());
      NormalizeInputReport(std::span(buffer.data(), size), numbering_, report);
      return IoStatus::Ok;
    }
    if (clock_.Now() >= deadline)
      return IoStatus::Timeout;
  }
}

void HidrawConnection::FlushInput() {
  std::array<uint8_t, kReadBufferSize> buffer{};
  std::lock_guard lock(ioMutex_);
  for (int i = 0; i < kMaxFlushedReports; ++i) {
    RawHidDevice* device = UsableDevice();
    if (device == nullptr || device->Read(buffer, 0) <= 0)
      return;
  }
}

std::optional<std::string> HidrawConnection::ProductString() {
  if (closed_.load())
    return std::nullopt;
  return productString_;
}

void HidrawConnection::Close() {
  closed_.store(true);
  // A thread inside Read keeps the lock for at most one slice and releases the device itself
  // when it sees the flag; never wait for it here on the UI thread.
  std::unique_lock lock(ioMutex_, std::try_to_lock);
  if (lock.owns_lock())
    device_.reset();
}

}  // namespace halvane
