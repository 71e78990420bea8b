#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "hid/hid_backend.h"

namespace halvane {

// The frame as the device firmware sees it: one output report carrying 0xAA, the type byte,
// the length byte and its complement, the sequence byte, the payload and its 16-bit sum.
struct DeviceRequest {
  uint8_t type = 0;  // 0 or 1 (type byte 0x55 or 0x56)
  uint8_t sequence = 0;
  std::vector<uint8_t> payload;  // the command code first; 1 to 25 bytes
};

inline constexpr uint8_t kOutputReportIdNumbered = 0xB2;
inline constexpr uint8_t kInputReportIdNumbered = 0xB1;
inline constexpr uint8_t kReportIdUnnumbered = 0x00;
inline constexpr uint8_t kReplyMarker = 0xA3;

// nullopt when any check fails: a firmware drops such a report without a word.
[[nodiscard]] std::optional<DeviceRequest> ParseDeviceRequest(ConstReport report,
                                                              uint8_t expectedReportId);

// The input reports that carry one reply. The reply payload starts at byte 6, or at byte 7 on
// the raw-HID collection, whose firmware puts one more header byte before it. A reply longer
// than one report goes on in further reports whose byte 1 numbers them and whose bytes 2 to 32
// carry the next 31 frame bytes.
[[nodiscard]] std::vector<std::vector<uint8_t>> EncodeDeviceReply(
    uint8_t reportId, bool rawHid, uint8_t sequence, const std::vector<uint8_t>& payload);

// Where a reply payload begins in the first report.
[[nodiscard]] constexpr size_t ReplyBase(bool rawHid) {
  return rawHid ? 7 : 6;
}

}  // namespace halvane
