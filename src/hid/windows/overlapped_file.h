#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "hid/windows/win32_hid.h"

namespace halvane {

enum class TransferWait {
  Completed,  // the transfer's event was signalled: it has ended, well or not
  TimedOut,   // the limit passed first
  Woken,      // the wake event was signalled first (the connection is being closed)
  Failed,     // the wait itself failed
};

// The calls that one HID interface opened for overlapped I/O takes, with the Win32 meanings.
// Behind an interface so that the connection's limits, cancellation and closing can be driven
// by a scripted device without hardware. Not thread-safe: the connection serialises the calls.
//
// Every transfer that StartWrite/StartRead started must be collected with Finish before its
// OVERLAPPED or buffer is touched again: the driver writes into both until the transfer ends.
class OverlappedFile {
 public:
  // Closes the handle.
  virtual ~OverlappedFile() = default;

  // WriteFile/ReadFile on `io` (its hEvent set by the caller). True when the transfer completed
  // at once or is pending; false when it could not start (then nothing is in flight).
  [[nodiscard]] virtual bool StartWrite(std::span<const uint8_t> data, OVERLAPPED& io) = 0;
  [[nodiscard]] virtual bool StartRead(std::span<uint8_t> buffer, OVERLAPPED& io) = 0;
  // Waits for the transfer's event or `wake`, whichever comes first, at most `timeoutMs`; for
  // the transfer's event alone when `wake` is null.
  [[nodiscard]] virtual TransferWait Wait(OVERLAPPED& io, HANDLE wake, DWORD timeoutMs) = 0;
  // CancelIoEx of this one transfer. Its end still has to be collected with Finish; a driver
  // may take its time to end it, or never do.
  virtual void Cancel(OVERLAPPED& io) = 0;
  // GetOverlappedResult, waiting until the transfer has ended: the bytes moved, or nullopt when
  // it ended in failure (cancelled, device gone).
  [[nodiscard]] virtual std::optional<DWORD> Finish(OVERLAPPED& io) = 0;

  // HidD_FlushQueue: drops the input reports the driver holds. Does not block.
  virtual void FlushQueue() = 0;
  // The handle itself, for registering its device events.
  [[nodiscard]] virtual HANDLE NativeHandle() const = 0;
};

}  // namespace halvane
