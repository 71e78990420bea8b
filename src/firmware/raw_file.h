#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/file_fault.h"

namespace halvane {

// Reads a raw binary firmware file (UTF-8 path) whole; its content is not tested. Files of
// 4 GiB or more are refused, as their length does not fit the 32-bit `size`, and so is anything
// but a regular file: a pipe or a device at the path would keep the worker waiting for a writer
// that may never come, and the window's close waits for the worker. On failure `data`
// is empty and `size` untouched.
// `why`, when given, gets the reason of a failure.
[[nodiscard]] bool LoadRawFile(const std::string& path, std::vector<uint8_t>& data, uint32_t& size,
                               FileFault* why = nullptr);

}  // namespace halvane
