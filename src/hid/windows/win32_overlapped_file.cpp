#include "hid/windows/win32_overlapped_file.h"

#include <array>
#include <climits>

#include "hid/windows/hid_class_device.h"

namespace halvane {

namespace {

bool Started(BOOL done) {
  // The return value alone does not tell: an overlapped transfer that is under way "fails"
  // with ERROR_IO_PENDING.
  return done || ::GetLastError() == ERROR_IO_PENDING;
}

}  // namespace

bool Win32OverlappedFile::StartWrite(std::span<const uint8_t> data, OVERLAPPED& io) {
  if (data.size() > ULONG_MAX)
    return false;
  return Started(
      ::WriteFile(handle_.get(), data.data(), static_cast<DWORD>(data.size()), nullptr, &io));
}

bool Win32OverlappedFile::StartRead(std::span<uint8_t> buffer, OVERLAPPED& io) {
  if (buffer.size() > ULONG_MAX)
    return false;
  return Started(
      ::ReadFile(handle_.get(), buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &io));
}

TransferWait Win32OverlappedFile::Wait(OVERLAPPED& io, HANDLE wake, DWORD timeoutMs) {
  // The transfer first: when both are signalled, a finished transfer is reported as such.
  const std::array<HANDLE, 2> events{io.hEvent, wake};
  const DWORD count = wake == nullptr ? 1 : 2;
  switch (::WaitForMultipleObjects(count, events.data(), FALSE, timeoutMs)) {
    case WAIT_OBJECT_0:
      return TransferWait::Completed;
    case WAIT_OBJECT_0 + 1:
      return TransferWait::Woken;
    case WAIT_TIMEOUT:
      return TransferWait::TimedOut;
    default:
      return TransferWait::Failed;
  }
}

void Win32OverlappedFile::Cancel(OVERLAPPED& io) {
  // Fails with ERROR_NOT_FOUND when the transfer ended meanwhile; Finish collects it either way.
  ::CancelIoEx(handle_.get(), &io);
}

std::optional<DWORD> Win32OverlappedFile::Finish(OVERLAPPED& io) {
  DWORD bytes = 0;
  if (!::GetOverlappedResult(handle_.get(), &io, &bytes, TRUE))
    return std::nullopt;
  return bytes;
}

void Win32OverlappedFile::FlushQueue() {
  ::HidD_FlushQueue(handle_.get());
}

}  // namespace halvane
