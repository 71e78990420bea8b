#include "firmware_fixtures.h"

#include <algorithm>
#include <cstdio>

#include "firmware/crc32.h"

namespace halvane::test {
namespace {

void AppendLe32(Bytes& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void AppendEntry(Bytes& bytes, uint8_t type, const std::string& text) {
  bytes.push_back(type);
  bytes.push_back(static_cast<uint8_t>(text.size()));
  bytes.insert(bytes.end(), text.begin(), text.end());
}

uint32_t Crc(const Bytes& bytes) {
  return Crc32(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

}  // namespace

Bytes ImageWithIdentity(const std::string& model, const std::string& version, size_t bodySize) {
  Bytes image = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  const std::string marker = "DVFWID";
  image.insert(image.end(), marker.begin(), marker.end());
  AppendEntry(image, 1, model);
  AppendEntry(image, 2, version);
  image.push_back(0);
  for (size_t i = 0; i < bodySize; ++i)
    image.push_back(static_cast<uint8_t>(i * 7 + 3));
  return image;
}

Bytes Exchanged(Bytes bytes) {
  for (auto& b : bytes)
    b = static_cast<uint8_t>((b << 4) | (b >> 4));
  return bytes;
}

Bytes ContainerFile(const std::string& model, const std::string& version, const Bytes& firmware,
                    PayloadCrc payloadCrc) {
  const Bytes stored = Exchanged(firmware);
  Bytes header = {'d', 'f', 'w', 1};
  AppendEntry(header, 1, model);
  AppendEntry(header, 2, version);
  header.push_back(3);
  header.push_back(4);
  AppendLe32(header, Crc(stored) ^ (payloadCrc == PayloadCrc::Wrong ? 1u : 0u));
  header.push_back(4);
  header.push_back(4);
  AppendLe32(header, Crc(firmware));
  header.push_back(5);
  header.push_back(4);
  AppendLe32(header, static_cast<uint32_t>(stored.size()));
  const uint32_t headerCrc = Crc(header);
  header.push_back(6);
  header.push_back(4);
  AppendLe32(header, headerCrc);
  Bytes file = Exchanged(header);
  file.insert(file.end(), stored.begin(), stored.end());
  return file;
}

Bytes HexImage(uint32_t nvmType, const Bytes& rest) {
  Bytes image = {2, 4, 0};  // section entry type 2, length 4
  AppendLe32(image, nvmType);
  image.push_back(0);  // end of the section list
  image.insert(image.end(), rest.begin(), rest.end());
  return image;
}

std::string HexText(const Bytes& image, int badChecksumRecord) {
  std::string text;
  char field[16];
  int record = 0;
  for (size_t offset = 0; offset < image.size(); offset += 16, ++record) {
    const size_t count = std::min<size_t>(16, image.size() - offset);
    uint8_t sum = static_cast<uint8_t>(count + (offset >> 8) + (offset & 0xFF));
    std::snprintf(field, sizeof field, ":%02X", static_cast<unsigned>(count));
    text += field;
    // 16-bit addresses: the fixtures stay well below 64 KiB.
    std::snprintf(field, sizeof field, "%04X00", static_cast<unsigned>(offset & 0xFFFF));
    text += field;
    for (size_t i = 0; i < count; ++i) {
      std::snprintf(field, sizeof field, "%02X", image[offset + i]);
      text += field;
      sum = static_cast<uint8_t>(sum + image[offset + i]);
    }
    uint8_t checksum = static_cast<uint8_t>(0x100 - sum);
    if (record == badChecksumRecord)
      checksum = static_cast<uint8_t>(checksum + 1);
    std::snprintf(field, sizeof field, "%02X\n", checksum);
    text += field;
  }
  text += ":00000001FF\n";
  return text;
}

}  // namespace halvane::test
