#include "ui/device_list.h"

#include <algorithm>

namespace halvane {

namespace {

// Only ASCII letters are folded: device names are ASCII in practice, and comparing the other
// bytes of UTF-8 as they are still orders them by code point.
unsigned char FoldCase(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

bool DeviceTextLess(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return FoldCase(static_cast<unsigned char>(x)) < FoldCase(static_cast<unsigned char>(y));
  });
}

void SortDeviceItems(std::vector<DeviceListItem>& items) {
  std::stable_sort(items.begin(), items.end(),
                   [](const DeviceListItem& a, const DeviceListItem& b) {
                     return DeviceTextLess(a.text, b.text);
                   });
}

}  // namespace halvane
