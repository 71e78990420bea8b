/*
 * Reads a whole file into memory, either into a std::vector or a FileBytes buffer, under the
 * caller's length limit. ReadWholeFile opens and stats the path, and it refuses a directory or an
 * over-long regular file before reading. It then sizes the first buffer from the regular file's
 * length, or uses a 64 KiB chunk for streams. ReadAll reads until end of file, doubling the buffer
 * up to one byte past the limit. Any failure leaves the buffer released.
 */
#include "firmware/file_contents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace halvane {
namespace {

// Closes the descriptor when it leaves scope, so every early return in ReadWholeFile closes the
// file.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0)
      close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

constexpr uint64_t kStreamChunk = 64 * 1024;

void Release(std::vector<uint8_t>& bytes) {
  std::vector<uint8_t>().swap(bytes);
}

void Release(FileBytes& bytes) {
  bytes.Release();
}

template <typename Buffer>
FileReadResult ReadAll(int fd, uint64_t firstCapacity, uint64_t maxLength, Buffer& bytes) {
  // One byte more than a regular file's length, so the end shows up in the same pass and a
  // file that grew meanwhile is noticed against the limit.
  bytes.resize(static_cast<size_t>(std::min(firstCapacity, maxLength) + 1));
  uint64_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      // A full buffer of maxLength+1 bytes proves the file is too long. With a limit of 100 and a
      // first capacity of 64, the buffer goes from 65 to 101, and a full 101 returns TooLarge.
      if (used > maxLength)
        return FileReadResult::TooLarge;
      bytes.resize(static_cast<size_t>(std::min(used * 2, maxLength + 1)));
    }
    const ssize_t n = read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      // A read interrupted by a signal is retried.
      if (errno == EINTR)
        continue;
      return FileReadResult::ReadFailed;
    }
    if (n == 0)
      break;
    used += static_cast<uint64_t>(n);
  }
  if (used > maxLength)
    return FileReadResult::TooLarge;
  bytes.resize(static_cast<size_t>(used));
  return FileReadResult::Ok;
}

template <typename Buffer>
FileReadResult ReadWholeFile(const std::string& path, uint64_t maxLength, Buffer& bytes) {
  Release(bytes);
  const FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0)
    return FileReadResult::OpenFailed;
  struct stat status {};
  if (fstat(file.get(), &status) != 0)
    return FileReadResult::ReadFailed;
  if (S_ISDIR(status.st_mode))
    return FileReadResult::OpenFailed;

  uint64_t firstCapacity = kStreamChunk;
  if (S_ISREG(status.st_mode)) {
    const auto length = static_cast<uint64_t>(status.st_size);
    if (length > maxLength)
      return FileReadResult::TooLarge;
    // A regular file's buffer starts at its length plus one.
    firstCapacity = length;
  }
  FileReadResult result = FileReadResult::ReadFailed;
  try {
    result = ReadAll(file.get(), firstCapacity, maxLength, bytes);
  } catch (const std::bad_alloc&) {
    // A bad_alloc from growing the buffer is reported as ReadFailed.
    result = FileReadResult::ReadFailed;
  }
  if (result != FileReadResult::Ok)
    Release(bytes);
  return result;
}

}  // namespace

void FileBytes::resize(size_t length) {
  if (length > capacity_) {
    // The new storage is not cleared; only the first size_ bytes are copied, and a shrink keeps
    // the existing storage.
    auto larger = std::make_unique_for_overwrite<uint8_t[]>(length);
    if (size_ != 0)
      std::memcpy(larger.get(), storage_.get(), size_);
    storage_ = std::move(larger);
    capacity_ = length;
  }
  size_ = length;
}

void FileBytes::Release() {
  storage_.reset();
  size_ = 0;
  capacity_ = 0;
}

FileReadResult ReadFileContents(const std::string& path, uint64_t maxLength,
                                std::vector<uint8_t>& bytes) {
  return ReadWholeFile(path, maxLength, bytes);
}

FileReadResult ReadFileContents(const std::string& path, uint64_t maxLength, FileBytes& bytes) {
  return ReadWholeFile(path, maxLength, bytes);
}

}  // namespace halvane
