#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace halvane {

// The two directions of one opened hidraw node, each its own object. The update's worker reads
// while the connection's writing thread may be inside a write that the kernel holds for seconds,
// so the halves share nothing in user space: each is called by one thread at a time, and the
// two may be called at once. Kept behind interfaces so the connection's closing and report
// shaping can be exercised without a device.
class RawReportReader {
 public:
  virtual ~RawReportReader() = default;
  // One input report (without an ID when the device numbers none). Bytes read, 0 when none
  // came within `timeoutMs`, -1 on failure (a vanished device included).
  [[nodiscard]] virtual int Read(std::span<uint8_t> buffer, int timeoutMs) = 0;
};

class RawReportWriter {
 public:
  virtual ~RawReportWriter() = default;
  // Report ID first (0 for unnumbered reports). Bytes written, or -1.
  [[nodiscard]] virtual int Write(std::span<const uint8_t> data) = 0;
};

// The node is released once both halves are.
struct RawHidDevice {
  std::unique_ptr<RawReportReader> reader;
  std::unique_ptr<RawReportWriter> writer;

  [[nodiscard]] bool IsOpen() const { return reader && writer; }
};

}  // namespace halvane
