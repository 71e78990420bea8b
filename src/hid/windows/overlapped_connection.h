#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "base/clock.h"
#include "hid/hid_backend.h"
#include "hid/windows/overlapped_file.h"
#include "hid/windows/unique_handle.h"

namespace halvane {

// The interface's report lengths as its capabilities give them, report ID byte included.
struct ReportLengths {
  size_t input = 0;
  size_t output = 0;
};

// A HidConnection over one HID interface opened for overlapped I/O.
//
// Each transfer waits at most its limit; a transfer still pending then is cancelled with
// CancelIoEx, and the call waits for the cancelled transfer to end at most kCancelLimit more,
// so no transfer outlives the OVERLAPPED and buffer it writes into. A driver that keeps the
// transfer past that keeps them, and the handle, for the rest of the process: the call and
// every later one fail, and nothing the driver may still write into is ever freed.
//
// Report shapes: Windows hands reports over with their ID byte, at the lengths the interface's
// capabilities give. An output report shorter than the 33-byte form is refused (a cut frame is
// never sent); a longer one is padded with zeros. An input report shorter than the form is
// padded with zeros, a longer one cut after 33 bytes. Input reports under another ID than the
// one expected are passed over until the limit.
//
// Close() from another thread wakes a pending wait at once through an event of its own; the
// transfer is cancelled and the call fails. The handle is closed by Close() when no call is
// inside it, else by that call on its way out; never under a transfer.
class OverlappedConnection final : public HidConnection {
 public:
  // A HID class driver ends a cancelled transfer at once; this only bounds one that does not.
  static constexpr std::chrono::milliseconds kCancelLimit{100};

  // Null when the connection's events cannot be created.
  [[nodiscard]] static std::shared_ptr<OverlappedConnection> Create(
      std::unique_ptr<OverlappedFile> file, ReportLengths lengths, Clock& clock);

  OverlappedConnection(std::unique_ptr<OverlappedFile> file, ReportLengths lengths, Clock& clock,
                       UniqueHandle transferEvent, UniqueHandle wakeEvent);
  ~OverlappedConnection() override = default;

  [[nodiscard]] IoStatus Write(ConstReport report, std::chrono::milliseconds limit) override;
  [[nodiscard]] IoStatus Read(Report report, std::chrono::milliseconds limit) override;
  void FlushInput() override;
  void Close() override;

  // The handle the connection was opened with, for registering its device events; it stays
  // the same value after Close (when it no longer names an open file).
  [[nodiscard]] HANDLE NativeHandle() const { return nativeHandle_; }
  [[nodiscard]] bool IsClosed() const { return closed_.load(); }

 private:
  struct Outcome {
    IoStatus status = IoStatus::Failed;
    size_t bytes = 0;
  };
  enum class Direction { Write, Read };

  // With ioMutex_ held.
  IoStatus WriteLocked(ConstReport report, std::chrono::milliseconds limit);
  IoStatus ReadLocked(Report report, std::chrono::milliseconds limit);
  Outcome Transfer(OverlappedFile& file, Direction direction, std::chrono::milliseconds limit);
  OverlappedFile* UsableFile();
  // Without ioMutex_: closes the handle after Close() unless a call is inside it.
  void ReleaseIfClosed();

  // What the driver writes into while a transfer is in flight.
  struct TransferSlot {
    UniqueHandle event;  // manual-reset; the OVERLAPPED's event
    OVERLAPPED io{};
    std::vector<uint8_t> input;
    std::vector<uint8_t> output;
  };
  // With ioMutex_ held: leaves the file and the slot to a transfer the driver keeps.
  void AbandonToTheDriver();

  const ReportLengths lengths_;
  Clock& clock_;
  const HANDLE nativeHandle_;
  UniqueHandle wakeEvent_;  // manual-reset; set once by Close()
  std::atomic<bool> closed_{false};

  std::mutex ioMutex_;
  std::unique_ptr<OverlappedFile> file_;  // null once released or abandoned
  std::unique_ptr<TransferSlot> slot_;    // null once abandoned
};

}  // namespace halvane
