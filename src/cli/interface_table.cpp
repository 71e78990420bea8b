/*
 * Formats the default list output, one aligned line per interface: path, mode word, vendor:product
 * ID and product string. ModeName maps HidDeviceMode::None, and any value not in its switch, to
 * "none".
 */
#include "cli/interface_table.h"

#include <algorithm>
#include <cstdio>

#include "cli/terminal.h"

namespace halvane::cli {

std::string_view ModeName(HidDeviceMode mode) {
  switch (mode) {
    case HidDeviceMode::Bootloader:
      return "bootloader";
    case HidDeviceMode::RawHid:
      return "rawhid";
    case HidDeviceMode::Vendor:
      return "vendor";
    case HidDeviceMode::None:
      break;
  }
  return "none";
}

// Two passes, as in the survey: the widths of path and mode are found first, then each line pads
// those two columns to their width plus two spaces. The ID and the product string follow without
// padding, the product string only when it is known.
std::vector<std::string> FormatInterfaceTable(const std::vector<HidDeviceEntryPtr>& entries) {
  struct Row {
    std::string path, mode, id, product;
  };
  std::vector<Row> rows;
  size_t pathWidth = 0;
  size_t modeWidth = 0;
  for (const auto& entry : entries) {
    Row row;
    row.path = SanitizeForTerminal(entry->devicePath);
    row.mode = std::string(ModeName(entry->mode));
    char id[16];
    std::snprintf(id, sizeof id, "%04x:%04x", entry->attributes.vendorId,
                  entry->attributes.productId);
    row.id = id;
    // The product string, as the dialog's device list shows it; empty when it cannot be read.
    if (entry->Handle())
      row.product = SanitizeForTerminal(entry->attributes.productString);
    pathWidth = std::max(pathWidth, row.path.size());
    modeWidth = std::max(modeWidth, row.mode.size());
    rows.push_back(std::move(row));
  }
  std::vector<std::string> lines;
  for (const auto& row : rows) {
    std::string line = row.path;
    line.append(pathWidth - row.path.size() + 2, ' ');
    line += row.mode;
    line.append(modeWidth - row.mode.size() + 2, ' ');
    line += row.id;
    // An empty product (no handle, or nothing read) leaves the line ending at the ID, with no
    // trailing spaces.
    if (!row.product.empty())
      line += "  " + row.product;
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace halvane::cli
