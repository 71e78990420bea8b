/*
 * Implements InputFile with POSIX open, fstat and read. The descriptor is kept in native_ so the
 * destructor can close it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/input_file.h"

namespace halvane {

InputFile::~InputFile() {
  if (native_ >= 0)
    ::close(static_cast<int>(native_));
}

FileReadResult InputFile::Open(const std::string& path, StreamFiles streams) {
  // Non-blocking when streams are refused, so a FIFO at the path cannot hang the open (a
  // regular file ignores the flag).
  const int flags = O_RDONLY | O_CLOEXEC | (streams == StreamFiles::Refuse ? O_NONBLOCK : 0);
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0)
    return errno == ENOENT || errno == ENOTDIR ? FileReadResult::Missing
                                               : FileReadResult::OpenFailed;
  // The descriptor is stored before fstat so the destructor closes it even when a later check
  // fails.
  native_ = fd;
  struct stat status {};
  if (::fstat(fd, &status) != 0)
    return FileReadResult::ReadFailed;
  if (S_ISREG(status.st_mode)) {
    length_ = static_cast<uint64_t>(status.st_size);
    return FileReadResult::Ok;
  }
  if (S_ISDIR(status.st_mode) || streams == StreamFiles::Refuse)
    return FileReadResult::OpenFailed;
  return FileReadResult::Ok;
}

std::optional<size_t> InputFile::Read(uint8_t* data, size_t size) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(native_), data, size);
    if (n >= 0)
      return static_cast<size_t>(n);
    // A read interrupted by a signal is retried.
    if (errno != EINTR)
      return std::nullopt;
  }
}

}  // namespace halvane
