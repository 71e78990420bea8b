#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace halvane {

enum class FileReadResult {
  Ok,
  Missing,     // nothing at that path
  OpenFailed,  // it could not be opened: refused, a directory, or a stream the caller refused
  TooLarge,    // longer than the caller's limit; refused before anything is read when possible
  ReadFailed,  // an I/O error, or no memory for the contents
};

// What besides regular files a read takes. A pipe (a shell's process substitution, say) is read
// to its end under the same limit; a reader that must not wait for a writer refuses it.
enum class StreamFiles { Refuse, Read };

// Reads the whole file at `path` (UTF-8, on every platform) into `bytes`, in one piece: the
// callers parse files in memory. A file longer than `maxLength` bytes is refused, so every
// length that comes back fits the 32-bit sizes of the file formats. `bytes` is empty after any
// failure.
[[nodiscard]] FileReadResult ReadFileContents(const std::string& path, uint32_t maxLength,
                                              StreamFiles streams, std::vector<uint8_t>& bytes);

// A file's bytes in storage that is not cleared before the file is read into it. A parser that
// reads a file once and drops it would otherwise pay as much for clearing the memory as for
// parsing what lands in it.
class FileBytes {
 public:
  [[nodiscard]] uint8_t* data() { return storage_.get(); }
  [[nodiscard]] const uint8_t* data() const { return storage_.get(); }
  [[nodiscard]] size_t size() const { return size_; }
  // Keeps the first min(size(), length) bytes; any bytes beyond them are unset.
  void resize(size_t length);
  void Release();

 private:
  std::unique_ptr<uint8_t[]> storage_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// ReadFileContents into FileBytes, with the same limit and results.
[[nodiscard]] FileReadResult ReadFileContents(const std::string& path, uint32_t maxLength,
                                              StreamFiles streams, FileBytes& bytes);

}  // namespace halvane
