#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "hid/hid_device_entry.h"
#include "protocol/result_codes.h"

namespace halvane {

using ReplyBuffer = std::array<uint8_t, 65>;

enum class Resend : bool { No = false, Yes = true };

inline constexpr std::chrono::milliseconds kWriteLimit{100};
inline constexpr std::chrono::milliseconds kReadLimit{500};
inline constexpr std::chrono::milliseconds kSecondReportLimit{2000};

// Report IDs and reply base by mode.
[[nodiscard]] uint8_t OutputReportId(HidDeviceMode mode);  // 0x00 raw HID, 0xB2 otherwise
[[nodiscard]] uint8_t InputReportId(HidDeviceMode mode);   // 0x00 raw HID, 0xB1 otherwise
[[nodiscard]] size_t ReplyBase(HidDeviceMode mode);        // 7 raw HID, 6 otherwise

// The process's sequence counter (1..255, never 0): the one of every interface whose port is
// unknown. A keyboard whose port is known has a counter of its own, which starts at 1.
[[nodiscard]] uint8_t GetSequenceCounter();
void SetSequenceCounter(uint8_t value);

// Builds the 65-byte request frame for `payload` (1..25 bytes) and moves the sequence counter of
// `port` (the process's when empty) by the normal or resend rule. Only the first 33 bytes are
// sent.
[[nodiscard]] std::array<uint8_t, 65> BuildFrame(HidDeviceMode mode,
                                                 std::span<const uint8_t> payload, uint8_t type,
                                                 Resend resend, std::string_view port = {});

// One transaction: flush queued input, write the request (limit 100 ms), read one reply report
// (limit 500 ms). `reply` is written only on DeviceResult::Ok. A connection that is closed or gone
// gives DeviceResult::IoFailed, never DeviceResult::Ok.
[[nodiscard]] DeviceResult SendCommand(HidDeviceEntry& entry, std::span<const uint8_t> payload,
                                       uint8_t type, Resend resend, ReplyBuffer& reply);

// Observes every report that crosses the transport, in order (the CLI's --trace-reports).
// `out` true for output reports. Set it before any transaction; null to stop.
using ReportObserver = std::function<void(bool out, std::span<const uint8_t, 33> report)>;
void SetReportObserver(ReportObserver observer);
// Used by the transaction and by the second report of QueryDeviceInfo.
void ObserveReport(bool out, std::span<const uint8_t, 33> report);

}  // namespace halvane
