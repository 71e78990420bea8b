#pragma once

#include <string>

namespace halvane {

// Whether a hidraw node is an interface the updater talks to, as the udev rule asks before it
// gives the user at the seat access: the node's own HID device (never one further up, such as a
// hub or receiver of the maker's) has a vendor and product of the matching table, and one of
// the node's top-level collections in its report descriptor is that row's. Read from sysfs
// (`<classDir>/<node>/device`), without opening the node. False when anything cannot be read.
[[nodiscard]] bool IsUpdateInterface(const std::string& classDir, const std::string& node);

}  // namespace halvane
