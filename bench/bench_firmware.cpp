/*
 * Builds a fixed pseudo-random firmware image with a section list at offset 0 and an identity
 * block at offset 0x100, turns an image into Intel HEX text, and writes text to a file.
 * MakeBenchImage supplies the bytes that ToIntelHex serializes, and WriteTextFile stores the
 * result. AppendRecord frames every HEX line, and AppendHexByte emits each byte as two uppercase
 * hex digits.
 */
#include "bench_firmware.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "firmware/firmware_image.h"

namespace halvane::bench {
namespace {

// The identity block sits well past the 8-byte section list written at offset 0, so the two never
// overlap.
constexpr size_t kIdentityOffset = 0x100;
constexpr size_t kBytesPerRecord = 16;

void AppendHexByte(std::string& out, uint8_t value) {
  // The high nibble goes first, then the low one: 0xA7 becomes "A7".
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.push_back(kDigits[value >> 4]);
  out.push_back(kDigits[value & 0x0F]);
}

void AppendRecord(std::string& out, uint8_t type, uint16_t address, const uint8_t* data,
                  size_t count) {
  // The Intel HEX checksum covers the count, both address bytes, the type and the data, all summed
  // modulo 256.
  uint8_t sum = static_cast<uint8_t>(count + (address >> 8) + (address & 0xFF) + type);
  out.push_back(':');
  AppendHexByte(out, static_cast<uint8_t>(count));
  AppendHexByte(out, static_cast<uint8_t>(address >> 8));
  AppendHexByte(out, static_cast<uint8_t>(address & 0xFF));
  AppendHexByte(out, type);
  for (size_t i = 0; i < count; ++i) {
    AppendHexByte(out, data[i]);
    sum = static_cast<uint8_t>(sum + data[i]);
  }
  // The two's complement makes the whole record sum to zero; the end-of-file record sums to 1, so
  // its checksum is 0xFF, giving ":00000001FF".
  AppendHexByte(out, static_cast<uint8_t>(-sum));
  out.push_back('\n');
}

}  // namespace

std::vector<uint8_t> MakeBenchImage(uint32_t nvmType) {
  std::vector<uint8_t> image(kHexImageSize);
  // A fixed linear congruential sequence: the same image in every run, with no runs of equal
  // bytes that a reader could take a shortcut on.
  uint32_t state = 0x2545F491;
  for (uint8_t& byte : image) {
    // A 32-bit linear congruential step; the top byte is taken because an LCG's high bits vary far
    // more than its low ones.
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }

  // Section information: one NVM entry (type 2, four value bytes), then the end of the list.
  const uint8_t section[] = {0x02,
                             0x04,
                             0x00,
                             static_cast<uint8_t>(nvmType),
                             static_cast<uint8_t>(nvmType >> 8),
                             static_cast<uint8_t>(nvmType >> 16),
                             static_cast<uint8_t>(nvmType >> 24),
                             0x00};
  // The section list overwrites the first pseudo-random bytes, with nvmType stored little-endian:
  // 0x3000 gives 00 30 00 00.
  std::memcpy(image.data(), section, sizeof section);

  // The block is a tag, then type/length/text entries, then a 0 terminator; the length byte limits
  // each text to 255 bytes. Here it is 6 + 8 + 7 + 1 = 22 bytes.
  std::vector<uint8_t> identity = {'D', 'V', 'F', 'W', 'I', 'D'};
  for (const auto& [type, text] : {std::pair<uint8_t, std::string>{1, kBenchModel},
                                   std::pair<uint8_t, std::string>{2, kBenchVersion}}) {
    identity.push_back(type);
    identity.push_back(static_cast<uint8_t>(text.size()));
    identity.insert(identity.end(), text.begin(), text.end());
  }
  identity.push_back(0x00);
  std::memcpy(image.data() + kIdentityOffset, identity.data(), identity.size());
  return image;
}

std::string ToIntelHex(const std::vector<uint8_t>& image) {
  std::string out;
  // A full data record takes 1 + 2 + 4 + 2 + 32 + 2 + 1 = 44 characters; the 64 extra cover
  // address and end records.
  out.reserve(image.size() / kBytesPerRecord * 44 + 64);
  for (size_t offset = 0; offset < image.size(); offset += kBytesPerRecord) {
    // Each 64 KiB segment, offset 0 included, is preceded by a type-04 record holding the upper 16
    // address bits big-endian: 0x10000 gives bytes 00 01.
    if (offset % 0x10000 == 0) {
      const uint8_t upper[] = {static_cast<uint8_t>(offset >> 24),
                               static_cast<uint8_t>(offset >> 16)};
      AppendRecord(out, 0x04, 0, upper, sizeof upper);
    }
    // The last record is shorter when the size is not a multiple of 16.
    const size_t count = std::min(kBytesPerRecord, image.size() - offset);
    AppendRecord(out, 0x00, static_cast<uint16_t>(offset & 0xFFFF), image.data() + offset, count);
  }
  AppendRecord(out, 0x01, 0, nullptr, 0);
  return out;
}

bool WriteTextFile(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr)
    return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose can fail while flushing buffered data, so it is checked as well as the write count.
  return std::fclose(file) == 0 && written;
}

}  // namespace halvane::bench
