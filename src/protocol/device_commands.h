#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "hid/hid_device_entry.h"
#include "protocol/result_codes.h"
#include "protocol/send_command.h"

namespace halvane {

// Command codes.
inline constexpr uint8_t kCommandQueryDeviceInfo = 0x60;
inline constexpr uint8_t kCommandQueryDfuInfo = 0x61;
inline constexpr uint8_t kCommandSetUpdateMode = 0x62;
inline constexpr uint8_t kCommandBeginUpdate = 0x63;
inline constexpr uint8_t kCommandWriteBlock = 0x64;
inline constexpr uint8_t kCommandVerifyImage = 0x65;
inline constexpr uint8_t kCommandEndUpdate = 0x66;
inline constexpr uint8_t kCommandEnterBootloader = 0x67;
inline constexpr uint8_t kCommandQueryBuildTime = 0x6F;

inline constexpr uint8_t kReplyMarker = 0xA3;

// The version field of the 0x60 reply (8-bit text) as shown: devices send versions like
// "00001.23" for 1.2.3, so up to ten leading zeros go (a zero before the dot stays), and a
// single-dot text gets its second dot after the first character past the dot ("1." stays).
//
// It differs from the container's NormalizeVersion (all leading zeros go, and a trailing dot
// gets its second) on purpose: this field comes from the device's firmware, zero-padded in a
// fixed 8-bit field, the container's version from the release file as UTF-8 text. Each rule is
// the one its texts were written for, and the versions users compare on screen come out of
// them, so neither may change to match the other.
inline constexpr size_t kDeviceVersionSize = 20;
[[nodiscard]] std::string FormatDeviceVersion(std::span<const uint8_t, kDeviceVersionSize> field);
// The same rule on a text that ends where it ends (no zero padding): a version as firmware
// writes it, such as the one in a HEX or raw image's identity block, in the form the device's
// own version is shown in, so that the two can be compared.
[[nodiscard]] std::string DeviceVersionForm(std::string_view text);

// 0x60: the identity and version texts (UTF-8). Reads the second report (limit 2000 ms) when
// the reply's length byte is above 25. On DeviceResult::Ok with an unrecognised reply both texts
// are left as they came in.
[[nodiscard]] DeviceResult QueryDeviceInfo(HidDeviceEntry& entry, std::string& identity,
                                           std::string& version);

struct DfuInfo {
  uint8_t protocolMajor = 0;
  uint8_t protocolMinor = 0;
  uint8_t supportedModes = 0;
  uint8_t needsBootloader = 0;
};
// 0x61. The caller zeroes `info`; nothing is written on a failed transaction.
[[nodiscard]] DeviceResult QueryDfuInfo(HidDeviceEntry& entry, DfuInfo& info);
// 0x62.
[[nodiscard]] DeviceResult SetUpdateMode(HidDeviceEntry& entry, uint8_t updateMode);
// 0x63.
[[nodiscard]] DeviceResult BeginUpdate(HidDeviceEntry& entry, uint8_t protocolMinor);
// 0x64. `data` holds 0..16 bytes. `deviceCrc` is written when protocolMinor != 0 and the
// transaction succeeded, also on DeviceResult::BlockMismatch.
[[nodiscard]] DeviceResult WriteBlock(HidDeviceEntry& entry, uint8_t protocolMinor,
                                      uint8_t blockIndex, std::span<const uint8_t> data,
                                      Resend resend, uint32_t& deviceCrc);
// 0x65.
[[nodiscard]] DeviceResult VerifyImage(HidDeviceEntry& entry, uint32_t transferCrc,
                                       uint32_t targetCrc);
// 0x66 and 0x67: the reply is not examined.
[[nodiscard]] DeviceResult EndUpdate(HidDeviceEntry& entry);
[[nodiscard]] DeviceResult EnterBootloader(HidDeviceEntry& entry);
// 0x6F: the build-time text, empty when the transaction failed or the reply was not recognised.
[[nodiscard]] std::string QueryBuildTime(HidDeviceEntry& entry);

}  // namespace halvane
