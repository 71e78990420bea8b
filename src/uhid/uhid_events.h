#pragma once

#include <linux/uhid.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "hid/hid_backend.h"
#include "hid/sim/simulated_keyboard.h"

namespace halvane {

// The records written to and read from /dev/uhid for one interface of the emulated keyboard.
// Reports cross this layer in the protocol's form, report ID first; the kernel's own shapes
// (an unnumbered input report without the ID) are made here.

using ReportArray = std::array<uint8_t, kReportSize>;

// UHID_CREATE2: a USB device of the keyboard's maker with the interface's descriptor, product
// ID and product string. `phys` tells two emulated devices apart in the kernel log.
// `withKeys`: the vendor collection shares its node with a keyboard collection (see
// UhidReportDescriptor).
[[nodiscard]] uhid_event MakeCreateEvent(const SimulatedKeyboard& keyboard,
                                         SimInterfaceKind interface, const std::string& phys,
                                         bool withKeys = false);
// UHID_CREATE2 of the application firmware's key interface (KeyInterfaceDescriptor), with the
// vendor collection's product ID.
[[nodiscard]] uhid_event MakeKeyInterfaceCreateEvent(const SimulatedKeyboard& keyboard,
                                                     const std::string& phys);
[[nodiscard]] uhid_event MakeDestroyEvent();
// UHID_INPUT2 carrying one input report (`report` ID first; the raw-HID collection sends it
// without the ID, as a device without numbered reports does).
[[nodiscard]] uhid_event MakeInputEvent(SimInterfaceKind interface, const ReportArray& report);
// UHID_INPUT2 carrying one report of the keyboard collection (ID 0x01): `key` held, or no key
// when 0.
[[nodiscard]] uhid_event MakeKeyEvent(uint8_t key);
// The output report of a UHID_OUTPUT event in the ID-first form, cut or zero-padded to it;
// nullopt for any other event and for empty or feature reports.
[[nodiscard]] std::optional<ReportArray> OutputReportFromEvent(const uhid_event& event,
                                                               SimInterfaceKind interface);
// The answer to a UHID_GET_REPORT or UHID_SET_REPORT: the keyboard has no feature reports, and
// an unanswered request would hold the asking process for the kernel's five-second timeout.
// nullopt for other events.
[[nodiscard]] std::optional<uhid_event> RefusalOf(const uhid_event& request);

}  // namespace halvane
