#pragma once

namespace halvane {

// Results of device operations; anything but RESULT_OK is a failure.
inline constexpr int RESULT_OK = 0;
inline constexpr int RESULT_TIMEOUT = 2;
inline constexpr int RESULT_IO_FAILED = 3;
inline constexpr int RESULT_REJECTED = 6;
inline constexpr int RESULT_VERIFY_FAILED = 9;
inline constexpr int RESULT_BLOCK_MISMATCH = 10;
inline constexpr int RESULT_BAD_REPLY = 11;

}  // namespace halvane
