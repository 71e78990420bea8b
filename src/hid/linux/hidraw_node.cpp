/*
 * Turns a hidraw descriptor into a reading half and a writing half, each closing its own duplicate
 * of it when destroyed. Reads poll first and return 0 for a timeout or interruption and -1 for a
 * hung-up node; writes retry only on EINTR.
 */
#include "hid/linux/hidraw_node.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace halvane {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  [[nodiscard]] int Get() const { return fd_; }

 private:
  int fd_;
};

class HidrawReader final : public RawReportReader {
 public:
  explicit HidrawReader(int fd) : fd_(fd) {}

  int Read(std::span<uint8_t> buffer, int timeoutMs) override {
    pollfd ready{fd_.Get(), POLLIN, 0};
    // A negative timeout is treated as 0, so poll never waits without limit.
    const int polled = ::poll(&ready, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (polled < 0)
      return errno == EINTR ? 0 : -1;
    if (polled == 0)
      return 0;
    // A gone node reports hang-up; a queued report is still taken before that.
    if ((ready.revents & POLLIN) == 0)
      return -1;
    const ssize_t read = ::read(fd_.Get(), buffer.data(), buffer.size());
    if (read < 0)
      return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
    // The end of the file: nothing will come any more.
    if (read == 0 && (ready.revents & (POLLHUP | POLLERR)) != 0)
      return -1;
    return static_cast<int>(read);
  }

 private:
  Descriptor fd_;
};

class HidrawWriter final : public RawReportWriter {
 public:
  explicit HidrawWriter(int fd) : fd_(fd) {}

  int Write(std::span<const uint8_t> data) override {
    ssize_t written = -1;
    do {
      written = ::write(fd_.Get(), data.data(), data.size());
    } while (written < 0 && errno == EINTR);
    return written < 0 ? -1 : static_cast<int>(written);
  }

 private:
  Descriptor fd_;
};

}  // namespace

RawHidDevice HidrawNodeFromDescriptor(int fd) {
  if (fd < 0)
    return {};
  // The writer gets its own descriptor on the same open file, close-on-exec like the first.
  const int second = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  // On failure fd is closed here, not left to the caller.
  if (second < 0) {
    ::close(fd);
    return {};
  }
  return RawHidDevice{std::make_unique<HidrawReader>(fd), std::make_unique<HidrawWriter>(second)};
}

RawHidDevice OpenHidrawNode(const std::string& path, OpenFailure& failure) {
  // Non-blocking for the reads only: hidraw's write ignores the flag and is synchronous.
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Only EACCES and EPERM count as denied, the case the caller may retry; any other errno is
    // final.
    failure = (errno == EACCES || errno == EPERM) ? OpenFailure::AccessDenied : OpenFailure::Other;
    return {};
  }
  RawHidDevice device = HidrawNodeFromDescriptor(fd);
  failure = device.IsOpen() ? OpenFailure::None : OpenFailure::Other;
  return device;
}

}  // namespace halvane
