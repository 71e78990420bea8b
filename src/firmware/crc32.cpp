#include "firmware/crc32.h"

#include <array>

namespace halvane {
namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t t = i;
    for (int bit = 0; bit < 8; ++bit) t = (t >> 1) ^ ((t & 1) ? 0xEDB88320u : 0u);
    table[i] = t;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

}  // namespace

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) crc = (crc >> 8) ^ kTable[(crc ^ data[i]) & 0xFF];
  return crc;
}

uint32_t Crc32(const uint8_t* data, uint32_t length) { return Crc32Update(0xFFFFFFFF, data, length); }

}  // namespace halvane
