#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace halvane {

inline constexpr uint32_t kLogColorDefault = 0x00000000;
inline constexpr uint32_t kLogColorRed = 0x000000FF;
inline constexpr uint32_t kLogColorBlue = 0x00FF0000;

// The kCopyDataMessage payload of one log line, little-endian and packed:
//   offset 0  u16 kind (1 = time-stamped, 0 = not; receivers treat any non-zero as 1)
//   offset 2  u32 colour, 0x00BBGGRR, 0 = the default colour
//   offset 6  u32 reserved (written as 0)
//   offset 10 UTF-16LE text, n units, then one 0 unit
// so a record is (n + 6) * 2 bytes long.
inline constexpr uint64_t kLogRecordDataTag = 1;  // dwData of the copy-data block

struct LogLine {
  bool timeStamped = false;
  uint32_t colour = kLogColorDefault;
  std::string text;  // UTF-8
};

[[nodiscard]] std::vector<uint8_t> MakeLogLineRecord(uint16_t kind, uint32_t colour,
                                                     const std::u16string& text);
// Reads a received record; nullopt when it is shorter than its fixed part. The text ends at its
// first 0 unit or at the end of the record, whichever comes first.
[[nodiscard]] std::optional<LogLine> ParseLogLineRecord(std::span<const uint8_t> record);

}  // namespace halvane
