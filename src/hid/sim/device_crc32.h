#pragma once

#include <cstdint>
#include <span>

namespace halvane {

// The emulated keyboard's CRC-32 register step (reflected polynomial 0xEDB88320, no final
// inversion), computed bit by bit as small firmware does. It is deliberately not the host's
// table-driven code: a device that shared the host's implementation would agree with any fault
// in it, and the running-CRC and verify checks of the update would prove nothing.
[[nodiscard]] uint32_t DeviceCrc32Update(uint32_t crc, std::span<const uint8_t> bytes);

}  // namespace halvane
