#pragma once

#include <string_view>

namespace halvane::cli {

// The texts that differ between the platforms: where interfaces come from and what it takes to
// open them, and where the settings are.

// The help's paragraph on devices, ending without a line end.
[[nodiscard]] std::string_view PlatformDevicesHelp();
// The help's paragraph on the settings file, ending without a line end.
[[nodiscard]] std::string_view PlatformSettingsHelp();

// What the system backend follows arrivals and removals through, for the message when it
// cannot.
[[nodiscard]] std::string_view DeviceEventsSource();

}  // namespace halvane::cli
