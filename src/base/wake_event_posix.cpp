#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "base/wake_event.h"

namespace halvane {

WakeEvent::WakeEvent() : handle_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
  if (handle_.Valid())
    close(handle_.Fd());
}

void WakeEvent::Signal() {
  if (!handle_.Valid())
    return;
  const uint64_t one = 1;
  // A full counter still reads as readable, so a failed write loses nothing.
  [[maybe_unused]] const ssize_t written = write(handle_.Fd(), &one, sizeof one);
}

void WakeEvent::Reset() {
  if (!handle_.Valid())
    return;
  // One read takes the whole count; an empty counter fails with EAGAIN, which is the same end.
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t got = read(handle_.Fd(), &count, sizeof count);
}

}  // namespace halvane
