#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace halvane {

// The calls of one opened hidraw node that a connection makes, with hidapi's meanings. Kept
// behind an interface so the connection's closing and report shaping can be exercised without
// a device. Not thread-safe: the connection serialises the calls.
class RawHidDevice {
 public:
  virtual ~RawHidDevice() = default;

  // Report ID first (0 for unnumbered reports). Bytes written, or -1.
  [[nodiscard]] virtual int Write(std::span<const uint8_t> data) = 0;
  // One input report (without an ID when the device numbers none). Bytes read, 0 when none
  // came within `timeoutMs`, -1 on failure (a vanished device included).
  [[nodiscard]] virtual int Read(std::span<uint8_t> buffer, int timeoutMs) = 0;
  // UTF-8; nullopt when it cannot be read.
  [[nodiscard]] virtual std::optional<std::string> ProductString() = 0;
};

}  // namespace halvane
