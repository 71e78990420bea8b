/*
 * Builds and reads the packed log-line record: Make writes kind, colour and UTF-16 text into a
 * zero-filled buffer, and Parse reads them back and converts the text to UTF-8.
 */
#include "messaging/log_line_record.h"

#include "base/code_page.h"
#include "base/little_endian.h"

namespace halvane {

std::vector<uint8_t> MakeLogLineRecord(uint16_t kind, uint32_t colour, const std::u16string& text) {
  // Zero-filled, so the reserved word and the closing 0 unit need no writes; text "ab" gives (2 +
  // 6) * 2 = 16 bytes.
  std::vector<uint8_t> record((text.size() + 6) * 2, 0);
  record[0] = static_cast<uint8_t>(kind);
  record[1] = static_cast<uint8_t>(kind >> 8);
  WriteLe32(record.data() + 2, colour);
  for (size_t i = 0; i < text.size(); ++i) {
    record[10 + 2 * i] = static_cast<uint8_t>(text[i]);
    record[11 + 2 * i] = static_cast<uint8_t>(text[i] >> 8);
  }
  return record;
}

std::optional<LogLine> ParseLogLineRecord(std::span<const uint8_t> record) {
  if (record.size() < 10)
    return std::nullopt;
  LogLine line;
  line.timeStamped = (record[0] | (record[1] << 8)) != 0;
  line.colour = ReadLe32(record.data() + 2);
  std::u16string text;
  // The i + 1 bound drops a trailing odd byte instead of reading past the end.
  for (size_t i = 10; i + 1 < record.size(); i += 2) {
    const auto unit = static_cast<char16_t>(record[i] | (record[i + 1] << 8));
    if (unit == 0)
      break;
    text.push_back(unit);
  }
  line.text = Utf16ToUtf8(text);
  return line;
}

}  // namespace halvane
