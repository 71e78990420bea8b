#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvane {

// One item of the dialog's device list: the text shown and the key of the connection it was
// made from (HidDeviceEntry::HandleKey at the time the list was built). The key, not the
// entry, leads a chosen item back to its device, so an item whose device has since been
// reopened or removed selects nothing.
struct DeviceListItem {
  std::string text;
  uintptr_t handleKey = 0;
  std::string path{};  // the interface's path, shown where the text is not enough
};

// The order of a sorted list control: texts compared without regard to letter case, equal
// texts kept in the order they were added. True when `a` goes before `b`.
[[nodiscard]] bool DeviceTextLess(std::string_view a, std::string_view b);

// Sorts `items` into the order the list shows them in.
void SortDeviceItems(std::vector<DeviceListItem>& items);

}  // namespace halvane
