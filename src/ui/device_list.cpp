#include "ui/device_list.h"

#include <algorithm>

#include "base/ascii_case.h"

namespace halvane {

// Only ASCII letters are folded: device names are ASCII in practice, and comparing the other
// bytes of UTF-8 as they are still orders them by code point.
bool DeviceTextLess(std::string_view a, std::string_view b) {
  return LessIgnoringAsciiCase(a, b);
}

void SortDeviceItems(std::vector<DeviceListItem>& items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const DeviceListItem& a, const DeviceListItem& b) {
                     return DeviceTextLess(a.text, b.text);
                   });
}

}  // namespace halvane
