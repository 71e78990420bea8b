/*
 * Parses and builds the emulated keyboard's framed messages. ParseDeviceRequest checks every
 * header field and the payload sum of one output report. EncodeDeviceReply lays out a reply frame
 * and splits it into as many input reports as it needs.
 */
#include "hid/sim/device_frame.h"

namespace halvane {
namespace {

constexpr uint8_t kStartByte = 0xAA;
constexpr uint8_t kTypeBase = 0x55;
constexpr size_t kMaxPayload = 25;
constexpr size_t kFirstPayloadByte = 6;

uint16_t Sum16(const uint8_t* data, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i < length; ++i)
    sum += data[i];
  // The cast keeps only the low 16 bits of the byte sum.
  return static_cast<uint16_t>(sum);
}

}  // namespace

std::optional<DeviceRequest> ParseDeviceRequest(ConstReport report, uint8_t expectedReportId) {
  if (report[0] != expectedReportId || report[1] != kStartByte)
    return std::nullopt;
  if (report[2] != kTypeBase && report[2] != kTypeBase + 1)
    return std::nullopt;
  const uint8_t length = report[3];
  if (report[4] != static_cast<uint8_t>(~length))
    return std::nullopt;
  // The length byte counts the payload plus two. A one-byte payload therefore has length 3,
  // complement 0xFC, and its sum in bytes 7 and 8, low byte first.
  if (length < 3 || length - 2u > kMaxPayload)
    return std::nullopt;
  const size_t payloadLength = length - 2u;
  const uint8_t* payload = report.data() + kFirstPayloadByte;
  const size_t sumAt = kFirstPayloadByte + payloadLength;
  const uint16_t sum = static_cast<uint16_t>(report[sumAt] | (report[sumAt + 1] << 8));
  if (sum != Sum16(payload, payloadLength))
    return std::nullopt;

  DeviceRequest request;
  // Type bytes 0x55 and 0x56 become 0 and 1.
  request.type = static_cast<uint8_t>(report[2] - kTypeBase);
  request.sequence = report[5];
  request.payload.assign(payload, payload + payloadLength);
  return request;
}

std::vector<std::vector<uint8_t>> EncodeDeviceReply(uint8_t reportId, bool rawHid, uint8_t sequence,
                                                    const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> frame;
  frame.reserve(ReplyBase(rawHid) + payload.size() + 2);
  const auto length = static_cast<uint8_t>(payload.size() + 2);
  frame = {reportId, kStartByte, kTypeBase, length, static_cast<uint8_t>(~length), sequence};
  // The raw-HID extra byte is counted neither in the length byte nor in the sum, which covers only
  // the payload.
  if (rawHid)
    frame.push_back(0x00);
  frame.insert(frame.end(), payload.begin(), payload.end());
  const uint16_t sum = Sum16(payload.data(), payload.size());
  frame.push_back(static_cast<uint8_t>(sum & 0xFF));
  frame.push_back(static_cast<uint8_t>(sum >> 8));

  std::vector<std::vector<uint8_t>> reports;
  std::vector<uint8_t> first(kReportSize, 0);
  for (size_t i = 0; i < kReportSize && i < frame.size(); ++i)
    first[i] = frame[i];
  reports.push_back(std::move(first));

  constexpr size_t kContinuationBytes = kReportSize - 2;
  uint8_t number = 1;
  // The first report carries the frame's first kReportSize bytes, report ID included. Each later
  // report repeats the report ID, numbers itself from 1 and carries kReportSize - 2 more frame
  // bytes.
  for (size_t at = kReportSize; at < frame.size(); at += kContinuationBytes, ++number) {
    std::vector<uint8_t> next(kReportSize, 0);
    next[0] = reportId;
    next[1] = number;
    for (size_t i = 0; i < kContinuationBytes && at + i < frame.size(); ++i)
      next[2 + i] = frame[at + i];
    reports.push_back(std::move(next));
  }
  return reports;
}

}  // namespace halvane
