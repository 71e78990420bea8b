/*
 * The Win32 side of OverlappedFile: every transfer call goes to the one handle this object holds,
 * and NativeHandle lends that handle out while it stays owned here.
 */
#pragma once

#include "hid/windows/overlapped_file.h"
#include "hid/windows/unique_handle.h"

namespace halvane {

// An OverlappedFile over a handle that CreateFileW opened with FILE_FLAG_OVERLAPPED.
class Win32OverlappedFile final : public OverlappedFile {
 public:
  explicit Win32OverlappedFile(UniqueHandle handle) : handle_(std::move(handle)) {}

  [[nodiscard]] bool StartWrite(std::span<const uint8_t> data, OVERLAPPED& io) override;
  [[nodiscard]] bool StartRead(std::span<uint8_t> buffer, OVERLAPPED& io) override;
  [[nodiscard]] TransferWait Wait(OVERLAPPED& io, HANDLE wake, DWORD timeoutMs) override;
  void Cancel(OVERLAPPED& io) override;
  // Waits for the transfer to end, cancelled or not, and gives its byte count; nullopt when it
  // failed.
  [[nodiscard]] std::optional<DWORD> Finish(OVERLAPPED& io) override;
  void FlushQueue() override;
  [[nodiscard]] HANDLE NativeHandle() const override { return handle_.get(); }

 private:
  UniqueHandle handle_;
};

}  // namespace halvane
