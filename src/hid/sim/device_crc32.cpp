/*
 * Advances a running CRC-32 over the given bytes; the caller picks the starting value and any
 * final inversion.
 */
#include "hid/sim/device_crc32.h"

namespace halvane {

uint32_t DeviceCrc32Update(uint32_t crc, std::span<const uint8_t> bytes) {
  constexpr uint32_t kPolynomial = 0xEDB88320;
  for (const uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 1) != 0 ? (crc >> 1) ^ kPolynomial : crc >> 1;
  }
  return crc;
}

}  // namespace halvane
