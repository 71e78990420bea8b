#pragma once

#include <cstdint>
#include <string>

namespace halvane {

// Whether the first `size` bytes of `image` hold a "DVFWID" marker that ReadIdentityBlock
// would read.
[[nodiscard]] bool HasIdentityBlock(const uint8_t* image, uint32_t size);

// Finds the first "DVFWID" marker in the first `size` bytes of `image` and reads the model
// (entry type 1) and version (type 2) texts that follow it, as UTF-8. Each string is replaced
// only by an entry of its type; without a block it keeps what it came in with. Never reads past
// `size` bytes.
void ReadIdentityBlock(const uint8_t* image, uint32_t size, std::string& model,
                       std::string& version);

}  // namespace halvane
