#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "base/wake_event.h"

namespace halvane {

// The browser's runtime has no eventfd: a non-blocking pipe plays it, readable while
// signalled. The handle is the read end; the write end is kept here by it.
namespace {

std::mutex g_mutex;
std::map<int, int> g_writeEnds;

int WriteEndOf(const WaitHandle& handle) {
  std::lock_guard lock(g_mutex);
  const auto it = g_writeEnds.find(handle.Fd());
  return it == g_writeEnds.end() ? -1 : it->second;
}

}  // namespace

WakeEvent::WakeEvent() {
  int ends[2];
  // Its pipes never block: reading an empty one fails at once (EAGAIN).
  if (pipe(ends) != 0)
    return;
  std::lock_guard lock(g_mutex);
  g_writeEnds[ends[0]] = ends[1];
  handle_ = WaitHandle(ends[0]);
}

WakeEvent::~WakeEvent() {
  if (!handle_.Valid())
    return;
  const int writeEnd = WriteEndOf(handle_);
  {
    std::lock_guard lock(g_mutex);
    g_writeEnds.erase(handle_.Fd());
  }
  close(writeEnd);
  close(handle_.Fd());
}

void WakeEvent::Signal() {
  if (!handle_.Valid())
    return;
  // One byte is enough to be readable; a byte more while signalled only waits for Reset.
  const char one = 1;
  [[maybe_unused]] const ssize_t written = write(WriteEndOf(handle_), &one, 1);
}

void WakeEvent::Reset() {
  if (!handle_.Valid())
    return;
  char bytes[64];
  while (read(handle_.Fd(), bytes, sizeof bytes) > 0) {
  }
}

}  // namespace halvane
