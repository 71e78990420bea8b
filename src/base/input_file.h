#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/file_contents.h"

namespace halvane {

// The platform's half of ReadFileContents: one file opened for reading by its UTF-8 path
// (open/fstat/read on POSIX, CreateFileW/GetFileInformationByHandle/ReadFile on Windows).
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens `path`: Ok, Missing, OpenFailed (a directory, refused, or a stream when `streams`
  // says Refuse; opening one never waits for its writer then), or ReadFailed when what was
  // opened cannot be looked at.
  [[nodiscard]] FileReadResult Open(const std::string& path, StreamFiles streams);
  // A regular file's length when it was opened; nullopt for a stream.
  [[nodiscard]] std::optional<uint64_t> Length() const { return length_; }
  // Reads up to `size` bytes: how many came (0 at the end), nullopt on failure.
  [[nodiscard]] std::optional<size_t> Read(uint8_t* data, size_t size);

 private:
  std::intptr_t native_ = -1;
  std::optional<uint64_t> length_;
};

}  // namespace halvane
