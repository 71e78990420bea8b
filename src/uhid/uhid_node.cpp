/*
 * Wraps one open of the uhid character device as a file descriptor that the object owns and closes
 * on destruction. Send writes one whole event and Receive reads one, and both retry when a signal
 * interrupts the call.
 */
#include "uhid/uhid_node.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace halvane {

std::unique_ptr<UhidNode> UhidNode::Open(const std::string& path, std::string& error) {
  // Non-blocking, so Receive returns nullopt when no event is waiting; close-on-exec, so child
  // processes do not keep the device alive.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<UhidNode>(new UhidNode(fd));
}

UhidNode::~UhidNode() {
  ::close(fd_);
}

bool UhidNode::Send(const uhid_event& event) {
  for (;;) {
    const ssize_t written = ::write(fd_, &event, sizeof event);
    if (written == static_cast<ssize_t>(sizeof event))
      return true;
    if (written < 0 && errno == EINTR)
      continue;
    // A short write sets no errno, so EIO is set to keep the contract that false comes with errno
    // set.
    if (written >= 0)
      errno = EIO;
    return false;
  }
}

std::optional<uhid_event> UhidNode::Receive() {
  uhid_event event;
  // Zeroed, so any bytes a short read does not fill read as 0.
  std::memset(&event, 0, sizeof event);
  for (;;) {
    const ssize_t got = ::read(fd_, &event, sizeof event);
    if (got < 0 && errno == EINTR)
      continue;
    // Events are read whole; anything shorter than the type is no event.
    if (got < static_cast<ssize_t>(sizeof event.type))
      return std::nullopt;
    return event;
  }
}

}  // namespace halvane
