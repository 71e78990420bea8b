#pragma once

#include <cstdint>
#include <span>

#include "hid/sim/simulated_keyboard.h"

namespace halvane {

// The HID report descriptor an interface of the emulated keyboard hands the kernel: one
// application collection with a 32-byte input and a 32-byte output report. The vendor
// collection and the bootloader number their reports (0xB1 in, 0xB2 out); the raw-HID
// collection numbers none.
[[nodiscard]] std::span<const uint8_t> UhidReportDescriptor(SimInterfaceKind interface);

}  // namespace halvane
