#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"
#include "hid/hid_backend.h"
#include "hid/linux/raw_hid_device.h"
#include "hid/linux/report_numbering.h"

namespace halvane {

// A HidConnection over one hidraw node.
//
// Reads wait in short slices so that Close() from the UI thread ends a pending Read within
// one slice. The node itself is released by whichever of Close() and the I/O thread gets to it
// while no call is inside the device, or at the latest when the last owner lets go; it is never
// closed under a thread that is still reading it.
//
// The product string is read once, when the connection is made: the UI thread asks for it
// while the update's worker is inside a Read, and must not wait until that read ends.
//
// Write cannot honour `limit`. A hidraw write is one synchronous transfer inside the kernel: the
// node reports itself writable at all times, so a poll() for writability bounded by the limit
// returns at once, and O_NONBLOCK does not shorten the write. It ends when the device takes the
// report or the kernel gives up on it (5 s for a USB device; Failed), and never gives Timeout.
// A connection closed meanwhile still fails the write once it returns.
class HidrawConnection final : public HidConnection {
 public:
  static constexpr std::chrono::milliseconds kDefaultSlice{50};

  // Read limits are measured on `clock`, which must outlive the connection.
  HidrawConnection(std::unique_ptr<RawHidDevice> device, ReportNumbering numbering,
                   std::chrono::milliseconds slice = kDefaultSlice,
                   Clock& clock = SystemClock::Instance());
  ~HidrawConnection() override = default;

  [[nodiscard]] IoStatus Write(ConstReport report, std::chrono::milliseconds limit) override;
  [[nodiscard]] IoStatus Read(Report report, std::chrono::milliseconds limit) override;
  void FlushInput() override;
  [[nodiscard]] std::optional<std::string> ProductString() override;
  void Close() override;

 private:
  // With ioMutex_ held: the device when the connection is still usable; releases it otherwise.
  RawHidDevice* UsableDevice();

  const ReportNumbering numbering_;
  const std::chrono::milliseconds slice_;
  Clock& clock_;
  std::atomic<bool> closed_{false};
  std::mutex ioMutex_;
  std::unique_ptr<RawHidDevice> device_;      // null once released
  std::optional<std::string> productString_;  // set by the constructor only
};

}  // namespace halvane
