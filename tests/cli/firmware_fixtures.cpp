/*
 * Builds the byte images and text that the CLI tests give the flashing tool: a raw image with an
 * identity block, a container file that wraps a firmware with its check values, and the Intel HEX
 * text of an image. ContainerFile is assembled from Exchanged, Crc32 and the ContainerBytes
 * builder, and HexImage from SectionInfo, each used as given. HexText writes 16-byte data records,
 * each with its own checksum, and ends with the End of File record.
 */
#include "firmware_fixtures.h"

#include <algorithm>
#include <cstdio>

#include "firmware/crc32.h"

namespace halvane::test {

Bytes ImageWithIdentity(const std::string& model, const std::string& version, size_t bodySize) {
  // The fixed leading bytes come before the tag. Each identity field is a tag byte (1 for model, 2
  // for version) followed by a one-byte length, of which the cast keeps only the low 8 bits. A 0
  // byte closes the block.
  Bytes image = Concat({{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0},
                        BytesOf("DVFWID"),
                        {1, static_cast<uint8_t>(model.size())},
                        BytesOf(model),
                        {2, static_cast<uint8_t>(version.size())},
                        BytesOf(version),
                        {0}});
  // The body follows a fixed pattern, i*7+3 reduced to a byte: 3, 10, 17 and so on.
  for (size_t i = 0; i < bodySize; ++i)
    image.push_back(static_cast<uint8_t>(i * 7 + 3));
  return image;
}

Bytes ContainerFile(const std::string& model, const std::string& version, const Bytes& firmware,
                    PayloadCrc payloadCrc) {
  const Bytes stored = Exchanged(firmware);
  // The transfer check value covers the stored (exchanged) bytes, not `firmware`.
  // PayloadCrc::Wrong flips its lowest bit, so only this value disagrees with the payload.
  const uint32_t transferCrc = Crc32(stored.data(), static_cast<uint32_t>(stored.size())) ^
                               (payloadCrc == PayloadCrc::Wrong ? 1u : 0u);
  return ContainerBytes()
      .Start()
      .Text(1, model)
      .Text(2, version)
      .Number(3, transferCrc)
      .Number(4, Crc32(firmware.data(), static_cast<uint32_t>(firmware.size())))
      .Number(5, static_cast<uint32_t>(firmware.size()))
      .HeaderCrc()
      .Raw(firmware)
      .Stored();
}

Bytes HexImage(uint32_t nvmType, const Bytes& rest) {
  return Concat({SectionInfo(nvmType), rest});
}

std::string HexText(const Bytes& image, int badChecksumRecord) {
  std::string text;
  char field[16];
  int record = 0;
  for (size_t offset = 0; offset < image.size(); offset += 16, ++record) {
    const size_t count = std::min<size_t>(16, image.size() - offset);
    // The checksum starts from the byte count and both address bytes; record type 00 adds nothing.
    // Example: in a 20-byte image the second record has count 4 and offset 16, so the sum starts
    // at 4+0+16=20.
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
    // This is the two's complement of the sum, so every byte of the record, the checksum included,
    // adds to zero modulo 256. The chosen bad record gets a checksum one higher.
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
