#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace halvane {

enum class FileReadResult {
  Ok,
  OpenFailed,  // missing, unreadable or a directory
  TooLarge,    // longer than the caller's limit; refused before anything is read when possible
  ReadFailed,  // an I/O error, or no memory for the contents
};

// Reads the whole file at `path` (UTF-8) into `bytes`, in one piece: firmware files are parsed
// in memory. A file longer than `maxLength` bytes is refused. Pipes and other streams are read
// to their end under the same limit. `bytes` is empty after any failure.
[[nodiscard]] FileReadResult ReadFileContents(const std::string& path, uint64_t maxLength,
                                              std::vector<uint8_t>& bytes);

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
[[nodiscard]] FileReadResult ReadFileContents(const std::string& path, uint64_t maxLength,
                                              FileBytes& bytes);

}  // namespace halvane
