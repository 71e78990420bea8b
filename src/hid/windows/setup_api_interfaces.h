#pragma once

#include <optional>
#include <vector>

#include "hid/hid_backend.h"

namespace halvane {

// The HID interfaces present now, walked through SetupAPI by the HID interface class, in the
// order SetupAPI gives them. An index that SetupAPI cannot describe becomes a slot that is not
// ok (the walk goes on); a detail record that cannot be had ends the walk with the slots so far.
// nullopt when the set itself cannot be had.
[[nodiscard]] std::optional<std::vector<HidInterfaceSlot>> ListHidInterfaces();

}  // namespace halvane
