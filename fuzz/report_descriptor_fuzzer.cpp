// HID report descriptors, as the kernel publishes them for a hidraw node: bytes from the device.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "hid/linux/report_numbering.h"

using namespace halvane;

namespace {

// A Report ID item: global type, tag 8, any data size.
bool HoldsReportIdPrefix(std::span<const uint8_t> bytes) {
  for (const uint8_t b : bytes) {
    if ((b & 0xFC) == 0x84)
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000)
    return 0;
  // An exact-size copy, so a read past its end is seen.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
  if (size != 0)
    std::memcpy(bytes.get(), data, size);
  const std::span<const uint8_t> descriptor(bytes.get(), size);

  const ReportNumbering numbering = ReportNumberingFromDescriptor(descriptor);
  if (numbering == ReportNumbering::Numbered && !HoldsReportIdPrefix(descriptor))
    std::abort();
  if (size == 0 && numbering != ReportNumbering::Unknown)
    std::abort();
  // The walk stops at the first Report ID item: what follows it cannot change the answer.
  if (numbering == ReportNumbering::Numbered && size > 1 &&
      ReportNumberingFromDescriptor(descriptor.first(size - 1)) == ReportNumbering::Unnumbered &&
      (descriptor.back() & 0xFC) != 0x84) {
    std::abort();
  }

  // Every collection found is opened by a Collection item of the bytes.
  if (const std::optional<std::vector<HidUsage>> collections = TopLevelCollections(descriptor)) {
    size_t openings = 0;
    for (const uint8_t b : descriptor) {
      if ((b & 0xFC) == 0xA0)
        ++openings;
    }
    if (collections->size() > openings)
      std::abort();
  }

  // The same bytes as an input report, in each numbering: the result always has the protocol's
  // form and never more of the input than fits.
  for (const ReportNumbering each :
       {ReportNumbering::Numbered, ReportNumbering::Unnumbered, ReportNumbering::Unknown}) {
    if (size == 0)
      break;
    std::array<uint8_t, kReportSize> report;
    report.fill(0xEE);
    NormalizeInputReport(descriptor, each, report);
    const size_t first = each == ReportNumbering::Numbered     ? 0
                         : each == ReportNumbering::Unnumbered ? 1
                         : size >= kReportSize                 ? 0
                                                               : 1;
    const size_t copied = size < kReportSize - first ? size : kReportSize - first;
    if (first == 1 && report[0] != 0)
      std::abort();
    if (std::memcmp(report.data() + first, bytes.get(), copied) != 0)
      std::abort();
    for (size_t i = first + copied; i < kReportSize; ++i) {
      if (report[i] != 0)
        std::abort();
    }
  }
  return 0;
}
