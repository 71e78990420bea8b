#pragma once

#include <cstdint>

namespace halvane {

// Command codes of the update protocol: the first payload byte of a request, echoed in its reply.
inline constexpr uint8_t kQueryDeviceInfo = 0x60;
inline constexpr uint8_t kQueryDfuInfo = 0x61;
inline constexpr uint8_t kSetUpdateMode = 0x62;
inline constexpr uint8_t kBeginUpdate = 0x63;
inline constexpr uint8_t kWriteBlock = 0x64;
inline constexpr uint8_t kVerifyImage = 0x65;
inline constexpr uint8_t kEndUpdate = 0x66;
inline constexpr uint8_t kEnterBootloader = 0x67;
inline constexpr uint8_t kQueryBuildTime = 0x6F;

}  // namespace halvane
