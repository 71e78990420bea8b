#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace halvane::cli {

// Writes `bytes` to `path` through a temporary file beside it and a rename (ReplaceFileContents),
// so a failed write never leaves a half-written file under the final name (nor destroys an older
// one); a pipe or a device at `path` is written into. Reports a failure on stderr and returns
// false.
[[nodiscard]] bool WriteOutputFile(const std::string& path, std::span<const uint8_t> bytes);

// Creates or truncates `path` (UTF-8) for writing, as fopen(path, "wb") does; null with errno
// set when it cannot.
[[nodiscard]] FILE* OpenOutputStream(const std::string& path);

}  // namespace halvane::cli
