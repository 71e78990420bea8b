#include <poll.h>

#include <array>

#include "cli/main_thread_wait.h"

namespace halvane::cli {

void WaitOnMainThread(std::span<const WaitHandle> handles, Clock::Duration timeout) {
  std::array<pollfd, 4> fds{};
  nfds_t count = 0;
  for (const WaitHandle& handle : handles) {
    if (handle.Valid() && count < fds.size())
      fds[count++] = pollfd{handle.Fd(), POLLIN, 0};
  }
  // EINTR is fine: the signal handler has set the interrupt flag, which the caller looks at.
  (void)poll(fds.data(), count, static_cast<int>(timeout.count()));
}

}  // namespace halvane::cli
