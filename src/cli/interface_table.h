#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hid/hid_device_entry.h"

namespace halvane::cli {

// "vendor", "rawhid", "bootloader" (the words --simulate's mode= takes too).
[[nodiscard]] std::string_view ModeName(HidDeviceMode mode);

// One line per interface, columns aligned: path, mode, vendor:product, product string.
[[nodiscard]] std::vector<std::string> FormatInterfaceTable(
    const std::vector<HidDeviceEntryPtr>& entries);

}  // namespace halvane::cli
