/*
 * Reads a whole file through InputFile into either a std::vector or a FileBytes buffer, using one
 * template for both. ReadWholeFile releases the buffer, opens the file and refuses a regular file
 * already longer than the limit. It then passes the known length, or a 64 KiB first guess for a
 * stream, to ReadAll. ReadAll grows the buffer by doubling, up to one byte past the limit. Any
 * failure, including running out of memory, leaves the buffer released.
 */
#include "base/file_contents.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/input_file.h"

namespace halvane {
namespace {

constexpr uint64_t kStreamChunk = 64 * 1024;

void Release(std::vector<uint8_t>& bytes) {
  // Swapping with an empty vector frees the storage, which clear() alone would keep.
  std::vector<uint8_t>().swap(bytes);
}

void Release(FileBytes& bytes) {
  bytes.Release();
}

template <typename Buffer>
FileReadResult ReadAll(InputFile& file, uint64_t firstCapacity, uint64_t maxLength, Buffer& bytes) {
  // One byte more than a regular file's length, so the end shows up in the same pass and a
  // file that grew meanwhile is noticed against the limit.
  bytes.resize(static_cast<size_t>(std::min(firstCapacity, maxLength) + 1));
  uint64_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      if (used > maxLength)
        return FileReadResult::TooLarge;
      // Doubling is capped at maxLength + 1, so the buffer never grows past the one extra byte
      // that proves a file too long. With limit 100, the buffer starts at 101 bytes, and a 101st
      // byte gives TooLarge.
      bytes.resize(static_cast<size_t>(std::min(used * 2, maxLength + 1)));
    }
    const std::optional<size_t> n = file.Read(bytes.data() + used, bytes.size() - used);
    if (!n)
      return FileReadResult::ReadFailed;
    if (*n == 0)
      break;
    used += *n;
  }
  if (used > maxLength)
    return FileReadResult::TooLarge;
  bytes.resize(static_cast<size_t>(used));
  return FileReadResult::Ok;
}

template <typename Buffer>
FileReadResult ReadWholeFile(const std::string& path, uint32_t maxLength, StreamFiles streams,
                             Buffer& bytes) {
  Release(bytes);
  InputFile file;
  if (const FileReadResult opened = file.Open(path, streams); opened != FileReadResult::Ok)
    return opened;
  uint64_t firstCapacity = kStreamChunk;
  if (const std::optional<uint64_t> length = file.Length()) {
    if (*length > maxLength)
      return FileReadResult::TooLarge;
    firstCapacity = *length;
  }
  FileReadResult result = FileReadResult::ReadFailed;
  try {
    result = ReadAll(file, firstCapacity, maxLength, bytes);
  } catch (const std::bad_alloc&) {
    result = FileReadResult::ReadFailed;
  }
  if (result != FileReadResult::Ok)
    Release(bytes);
  return result;
}

}  // namespace

void FileBytes::resize(size_t length) {
  if (length > capacity_) {
    // Left uninitialised: the caller fills it (not make_unique_for_overwrite, which some
    // libc++ builds still lack).
    std::unique_ptr<uint8_t[]> larger(new uint8_t[length]);
    // Only the first size_ bytes are copied; when growing from empty, storage_ may be null and
    // nothing is copied.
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

FileReadResult ReadFileContents(const std::string& path, uint32_t maxLength, StreamFiles streams,
                                std::vector<uint8_t>& bytes) {
  return ReadWholeFile(path, maxLength, streams, bytes);
}

FileReadResult ReadFileContents(const std::string& path, uint32_t maxLength, StreamFiles streams,
                                FileBytes& bytes) {
  return ReadWholeFile(path, maxLength, streams, bytes);
}

}  // namespace halvane
