#pragma once

#include <chrono>
#include <cstdint>
#include <span>

namespace halvane {

// A native object that a front end's loop waits on: a file descriptor on POSIX, readable while
// signalled (for poll or QSocketNotifier), or a HANDLE on Windows, signalled while set (for
// WaitForMultipleObjects or MsgWaitForMultipleObjectsEx). The value travels as an integer wide
// enough for either, as Qt carries descriptors and sockets in qintptr, so the headers of the
// core need no platform types. Only the platform's own code converts it back.
class WaitHandle {
 public:
  // -1 is neither a descriptor nor a handle that CreateEventW gives.
  static constexpr std::intptr_t kNone = -1;

  constexpr WaitHandle() = default;
  constexpr explicit WaitHandle(std::intptr_t native) : native_(native) {}

  [[nodiscard]] constexpr bool Valid() const { return native_ != kNone; }
  [[nodiscard]] constexpr std::intptr_t Native() const { return native_; }
  // POSIX: the descriptor (-1 when there is none).
  [[nodiscard]] constexpr int Fd() const { return static_cast<int>(native_); }
  // Windows: the HANDLE (INVALID_HANDLE_VALUE when there is none).
  [[nodiscard]] void* Handle() const { return reinterpret_cast<void*>(native_); }

  constexpr bool operator==(const WaitHandle&) const = default;

 private:
  std::intptr_t native_ = kNone;
};

// Blocks until at least one of `handles` is signalled or `timeout` has passed; handles that are
// not Valid() are passed over. True when one is signalled. Nothing is reset: the owner of each
// handle does that when it takes what the handle announced.
[[nodiscard]] bool WaitForAny(std::span<const WaitHandle> handles,
                              std::chrono::milliseconds timeout);

}  // namespace halvane
