/*
 * Polls the valid descriptors for readability against a deadline fixed before the loop, so a poll
 * cut short by EINTR resumes with only the time left; with none valid, poll just sleeps out the
 * timeout.
 */
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <vector>

#include "base/wait_handle.h"

namespace halvane {

bool WaitForAny(std::span<const WaitHandle> handles, std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds;
  for (const WaitHandle& handle : handles)
    if (handle.Valid())
      fds.push_back(pollfd{handle.Fd(), POLLIN, 0});
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A passed deadline gives 0, a poll that only looks; more than INT_MAX ms is cut to INT_MAX.
    const int wait = static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX));
    const int ready = poll(fds.data(), fds.size(), wait);
    if (ready >= 0)
      return ready > 0;
    if (errno != EINTR)
      return false;
  }
}

}  // namespace halvane
