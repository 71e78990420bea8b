#pragma once

#include <cstdint>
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

}  // namespace halvane
