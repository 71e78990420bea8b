#pragma once

#include <cstdint>

namespace halvane {

// CRC-32 with the reflected polynomial 0xEDB88320, register preset 0xFFFFFFFF and no final
// inversion (the catalogued CRC-32/JAMCRC, the complement of zlib's crc32). Every check value
// in firmware files and in the update uses it. Crc32Update carries the register across blocks.
[[nodiscard]] uint32_t Crc32Update(uint32_t crc, const uint8_t* data, uint32_t length);
[[nodiscard]] uint32_t Crc32(const uint8_t* data, uint32_t length);

}  // namespace halvane
