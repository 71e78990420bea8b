#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "hid/hid_device_entry.h"
#include "protocol/result_codes.h"
#include "protocol/send_command.h"

namespace halvane {

// Command codes.
inline constexpr uint8_t CMD_QUERY_DEVICE_INFO = 0x60;
inline constexpr uint8_t CMD_QUERY_DFU_INFO = 0x61;
inline constexpr uint8_t CMD_SET_UPDATE_MODE = 0x62;
inline constexpr uint8_t CMD_BEGIN_UPDATE = 0x63;
inline constexpr uint8_t CMD_WRITE_BLOCK = 0x64;
inline constexpr uint8_t CMD_VERIFY_IMAGE = 0x65;
inline constexpr uint8_t CMD_END_UPDATE = 0x66;
inline constexpr uint8_t CMD_ENTER_BOOTLOADER = 0x67;
inline constexpr uint8_t CMD_QUERY_BUILD_TIME = 0x6F;

inline constexpr uint8_t kReplyMarker = 0xA3;

// 0x60: the identity and version texts (UTF-8). Reads the second report (limit 2000 ms) when
// the reply's length byte is above 25. On RESULT_OK with an unrecognised reply both texts are
// left as they came in.
[[nodiscard]] int QueryDeviceInfo(HidDeviceEntry& entry, std::string& identity,
                                  std::string& version);

struct DfuInfo {
  uint8_t protocolMajor = 0;
  uint8_t protocolMinor = 0;
  uint8_t supportedModes = 0;
  uint8_t needsBootloader = 0;
};
// 0x61. The caller zeroes `info`; nothing is written on a failed transaction.
[[nodiscard]] int QueryDfuInfo(HidDeviceEntry& entry, DfuInfo& info);
// 0x62.
[[nodiscard]] int SetUpdateMode(HidDeviceEntry& entry, uint8_t updateMode);
// 0x63.
[[nodiscard]] int BeginUpdate(HidDeviceEntry& entry, uint8_t protocolMinor);
// 0x64. `data` holds 0..16 bytes. `deviceCrc` is written when protocolMinor != 0 and the
// transaction succeeded, also on RESULT_BLOCK_MISMATCH.
[[nodiscard]] int WriteBlock(HidDeviceEntry& entry, uint8_t protocolMinor, uint8_t blockIndex,
                             std::span<const uint8_t> data, Resend resend, uint32_t& deviceCrc);
// 0x65.
[[nodiscard]] int VerifyImage(HidDeviceEntry& entry, uint32_t transferCrc, uint32_t targetCrc);
// 0x66 and 0x67: the reply is not examined.
[[nodiscard]] int EndUpdate(HidDeviceEntry& entry);
[[nodiscard]] int EnterBootloader(HidDeviceEntry& entry);
// 0x6F: the build-time text, empty when the transaction failed or the reply was not recognised.
[[nodiscard]] std::string QueryBuildTime(HidDeviceEntry& entry);

}  // namespace halvane
