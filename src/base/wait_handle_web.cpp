#include <poll.h>

#include <chrono>
#include <thread>
#include <vector>

#include "base/wait_handle.h"

namespace halvane {

// The browser's runtime answers poll at once whatever its timeout: the wait looks again every
// millisecond until the timeout.
bool WaitForAny(std::span<const WaitHandle> handles, std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds;
  for (const WaitHandle& handle : handles)
    if (handle.Valid())
      fds.push_back(pollfd{handle.Fd(), POLLIN, 0});
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (!fds.empty() && poll(fds.data(), fds.size(), 0) > 0)
      return true;
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace halvane
