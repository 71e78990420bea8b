#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace halvane {

// Reads a raw binary firmware file (UTF-8 path) whole; its content is not tested. Files of
// 4 GiB or more are refused, as their length does not fit the 32-bit `size`. On failure `data`
// is empty and `size` untouched.
[[nodiscard]] bool LoadRawFile(const std::string& path, std::vector<uint8_t>& data, uint32_t& size);

}  // namespace halvane
