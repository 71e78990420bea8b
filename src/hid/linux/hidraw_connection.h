#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/clock.h"
#include "hid/hid_backend.h"
#include "hid/linux/raw_hid_device.h"
#include "hid/linux/report_numbering.h"

namespace halvane {

// A HidConnection over one hidraw node.
//
// Reads wait in short slices so that Close() from the UI thread ends a pending Read within
// one slice. Each half of the node is released by whichever of Close() and the thread using it
// gets to it while no call is inside it, or at the latest when the last owner lets go; neither
// is closed under a thread that is still inside it. The reading half is used under ioMutex_,
// the writing half by the writing thread only, so no two threads are ever inside one half.
//
// A hidraw write is one synchronous transfer inside the kernel: the node reports itself writable
// at all times, so a poll() for writability bounded by the limit returns at once, and
// O_NONBLOCK does not shorten the write, which ends only when the device takes the report or
// the kernel gives up (5 s for a USB device). So the writes go to a thread of the connection's
// own (started by the first Write), and Write waits for it no longer than `limit` on the clock:
// a report still held then is a failed attempt (Failed), and the next Write waits, within its
// own limit, for the held one to end before it sends. Close and the destructor never wait for
// a held write; the thread lets the node go when its transfer ends.
class HidrawConnection final : public HidConnection {
 public:
  static constexpr std::chrono::milliseconds kDefaultSlice{50};

  // Read limits are measured on `clock`, which must outlive the connection.
  HidrawConnection(RawHidDevice device, ReportNumbering numbering,
                   std::chrono::milliseconds slice = kDefaultSlice,
                   Clock& clock = SystemClock::Instance());
  ~HidrawConnection() override;
  HidrawConnection(const HidrawConnection&) = delete;
  HidrawConnection& operator=(const HidrawConnection&) = delete;

  [[nodiscard]] IoStatus Write(ConstReport report, std::chrono::milliseconds limit) override;
  [[nodiscard]] IoStatus Read(Report report, std::chrono::milliseconds limit) override;
  void FlushInput() override;
  void Close() override;

 private:
  // With ioMutex_ held: the reading half when the connection is still usable; releases it
  // otherwise.
  RawReportReader* UsableReader();

  // What the connection and its writing thread share; the thread keeps it (and the node) alive
  // past the connection while a transfer is held in the kernel.
  struct Writer {
    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<RawReportWriter> device;
    std::optional<std::array<uint8_t, kReportSize>> job;  // waiting to be taken
    bool inDevice = false;                                // a transfer is in the kernel
    uint64_t submitted = 0;                               // jobs handed over
    uint64_t finished = 0;                                // jobs whose transfer ended
    int result = -1;                                      // of job `finished`
    bool stop = false;
  };
  static void RunWriter(const std::shared_ptr<Writer>& writer);

  const ReportNumbering numbering_;
  const std::chrono::milliseconds slice_;
  Clock& clock_;
  std::atomic<bool> closed_{false};
  std::mutex ioMutex_;
  std::unique_ptr<RawReportReader> reader_;  // null once released
  std::shared_ptr<Writer> writer_;           // made with the connection
  std::thread writerThread_;                 // started by the first Write (the worker)
};

}  // namespace halvane
