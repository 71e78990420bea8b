#pragma once

#include <cstdint>
#include <vector>

namespace halvane {

inline constexpr uint32_t kHexImageSize = 0x20000;

// The image an update sends: `size` bytes of `data` from offset 0, in the form they have.
// `data` holds at least `size` bytes (the whole 0x20000-byte buffer for a HEX image).
struct FirmwareImage {
  std::vector<uint8_t> data;
  bool hasData = false;     // false: no image held (the common end releases it)
  uint32_t size = 0;
  uint32_t transferCrc = 0;
  uint32_t targetCrc = 0;
  uint8_t updateMode = 0;   // 1: a container payload still in its stored (nibble-swapped) form

  void Release() {
    std::vector<uint8_t>().swap(data);
    hasData = false;
  }
};

}  // namespace halvane
