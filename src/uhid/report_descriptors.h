#pragma once

#include <cstdint>
#include <vector>

#include "hid/sim/simulated_keyboard.h"

namespace halvane {

// The HID report descriptor an interface of the emulated keyboard hands the kernel: one
// application collection with a 32-byte input and a 32-byte output report. The vendor
// collection and the bootloader number their reports (0xB1 in, 0xB2 out); the raw-HID
// collection numbers none.
//
// `withKeys` puts a boot-keyboard collection (report ID 0x01, 8-byte input) in front of the
// vendor collection, on the same node, as a composite keyboard's firmware does; the raw-HID
// collection numbers no reports and cannot share its node, so it never gets one.
[[nodiscard]] std::vector<uint8_t> UhidReportDescriptor(SimInterfaceKind interface,
                                                        bool withKeys = false);

// That keyboard collection alone: a composite keyboard's key interface, on a node of its own.
[[nodiscard]] std::vector<uint8_t> KeyInterfaceDescriptor();

}  // namespace halvane
