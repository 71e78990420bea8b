/*
 * Decides whether a hidraw node belongs to the updater. It reads the HID device's IDs from its
 * uevent file and the top-level collections from the report descriptor in sysfs, then hands both
 * to MatchDescription. Any unreadable or malformed part answers false.
 */
#include "hid/linux/update_interface_probe.h"

#include <charconv>
#include <fstream>
#include <optional>
#include <string_view>

#include "hid/hid_manager.h"
#include "hid/linux/report_numbering.h"

namespace halvane {

namespace {

std::optional<uint16_t> Hex16(std::string_view text) {
  uint32_t value = 0;
  // Takes hex digits only and rejects empty text, trailing characters and values above 0xFFFF, so
  // an eight-digit field like 00001234 parses to 0x1234.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size() || value > 0xFFFF)
    return std::nullopt;
  return static_cast<uint16_t>(value);
}

// HID_ID=BBBB:VVVVVVVV:PPPPPPPP from the HID device's uevent.
bool ReadIds(const std::string& uevent, uint16_t& vendorId, uint16_t& productId) {
  std::ifstream in(uevent);
  std::string line;
  while (std::getline(in, line)) {
    constexpr std::string_view kKey = "HID_ID=";
    if (line.rfind(kKey, 0) != 0)
      continue;
    const std::string_view ids = std::string_view(line).substr(kKey.size());
    const size_t first = ids.find(':');
    // The value splits as bus:vendor:product. Only the first HID_ID line is used, and a malformed
    // one ends the search with false.
    const size_t second = ids.find(':', first == std::string_view::npos ? 0 : first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos)
      return false;
    const std::optional<uint16_t> vendor = Hex16(ids.substr(first + 1, second - first - 1));
    const std::optional<uint16_t> product = Hex16(ids.substr(second + 1));
    if (!vendor || !product)
      return false;
    vendorId = *vendor;
    productId = *product;
    return true;
  }
  return false;
}

}  // namespace

bool IsUpdateInterface(const std::string& classDir, const std::string& node) {
  // A node name containing a slash, or a dot entry, would reach outside classDir.
  if (node.empty() || node.find('/') != std::string::npos || node == "." || node == "..")
    return false;
  HidDescription description;
  if (!ReadIds(classDir + "/" + node + "/device/uevent", description.vendorId,
               description.productId)) {
    return false;
  }
  const std::optional<std::vector<HidUsage>> collections =
      TopLevelCollections(ReadReportDescriptor(classDir, node));
  if (!collections)
    return false;
  description.collections = *collections;
  return MatchDescription(description).has_value();
}

}  // namespace halvane
