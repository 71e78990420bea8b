#include "firmware/crc32.h"

#include <array>
#include <cstddef>

#include "base/little_endian.h"

namespace halvane {
namespace {

using Table = std::array<uint32_t, 256>;

// kTables[0] is the classic byte table. kTables[k][b] is the register after byte b and then k
// zero bytes, which lets eight bytes be folded in with eight independent look-ups instead of a
// chain of eight dependent ones: the whole image's CRC is on the path of every HEX load.
constexpr std::array<Table, 8> MakeTables() {
  std::array<Table, 8> tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t t = i;
    for (int bit = 0; bit < 8; ++bit)
      t = (t >> 1) ^ ((t & 1) ? 0xEDB88320u : 0u);
    tables[0][i] = t;
  }
  for (std::size_t k = 1; k < tables.size(); ++k) {
    for (uint32_t i = 0; i < 256; ++i)
      tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF];
  }
  return tables;
}

constexpr std::array<Table, 8> kTables = MakeTables();

}  // namespace

uint32_t Crc32Update(uint32_t crc, const uint8_t* data, uint32_t length) {
  for (; length >= 8; length -= 8, data += 8) {
    const uint32_t low = ReadLe32(data) ^ crc;
    const uint32_t high = ReadLe32(data + 4);
    crc = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
          kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^ kTables[2][(high >> 8) & 0xFF] ^
          kTables[1][(high >> 16) & 0xFF] ^ kTables[0][high >> 24];
  }
  for (; length > 0; --length, ++data)
    crc = (crc >> 8) ^ kTables[0][(crc ^ *data) & 0xFF];
  return crc;
}

uint32_t Crc32(const uint8_t* data, uint32_t length) {
  return Crc32Update(0xFFFFFFFF, data, length);
}

}  // namespace halvane
