#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hid/hid_backend.h"

namespace halvane {

// Whether an interface's reports start with a report ID. hidraw hands unnumbered input reports
// over without one, while the protocol code always expects the ID byte first.
enum class ReportNumbering {
  Numbered,
  Unnumbered,
  Unknown,  // no usable report descriptor
};

// Numbered as soon as the descriptor holds a Report ID item. A descriptor that is empty, or cut
// off before one was seen, gives Unknown.
[[nodiscard]] ReportNumbering ReportNumberingFromDescriptor(std::span<const uint8_t> descriptor);

// The application collections at the top of a descriptor, with the usage page and usage each
// opens with, in order: what hidapi's walk lists for the node, read without opening it.
// nullopt when the descriptor is empty, cut off inside an item, or its collections do not nest.
[[nodiscard]] std::optional<std::vector<HidUsage>> TopLevelCollections(
    std::span<const uint8_t> descriptor);

// Copies one input report as hidraw returned it (`raw`, never empty) into the report-ID-first
// form: an unnumbered report gets a 0x00 in front, bytes past the form are dropped and a short
// report is padded with zeros. With Unknown numbering a report shorter than the form is taken
// as unnumbered: the protocol's reports fill all 32 data bytes.
void NormalizeInputReport(std::span<const uint8_t> raw, ReportNumbering numbering, Report out);

// The report descriptor the kernel publishes for a hidraw node (`devnode` like /dev/hidraw3),
// read from `<classDir>/hidraw3/device/report_descriptor`; empty when it cannot be read.
// hidapi 0.13 has no call for it, and sysfs needs no access to the node itself.
[[nodiscard]] std::vector<uint8_t> ReadReportDescriptor(const std::string& classDir,
                                                        const std::string& devnode);

}  // namespace halvane
