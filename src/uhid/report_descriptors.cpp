#include "uhid/report_descriptors.h"

#include <array>

namespace halvane {
namespace {

constexpr std::array<uint8_t, 28> kNumberedDescriptor = {
    0x05, 0x8C,        // Usage Page (0x8C)
    0x09, 0x01,        // Usage (0x01)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x20,        //   Report Count (32)
    0x85, 0xB1,        //   Report ID (0xB1)
    0x09, 0x03,        //   Usage (0x03)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x85, 0xB2,        //   Report ID (0xB2)
    0x09, 0x02,        //   Usage (0x02)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0xC0,              // End Collection
};

constexpr std::array<uint8_t, 25> kUnnumberedDescriptor = {
    0x06, 0x60, 0xFF,  // Usage Page (0xFF60)
    0x09, 0x61,        // Usage (0x61)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x20,        //   Report Count (32)
    0x09, 0x62,        //   Usage (0x62)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x09, 0x63,        //   Usage (0x63)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0xC0,              // End Collection
};

constexpr std::array<uint8_t, 45> kKeyboardCollection = {
    0x05, 0x01,  // Usage Page (Generic Desktop)
    0x09, 0x06,  // Usage (Keyboard)
    0xA1, 0x01,  // Collection (Application)
    0x85, 0x01,  //   Report ID (1)
    0x05, 0x07,  //   Usage Page (Keyboard/Keypad)
    0x19, 0xE0,  //   Usage Minimum (Left Control)
    0x29, 0xE7,  //   Usage Maximum (Right GUI)
    0x15, 0x00,  //   Logical Minimum (0)
    0x25, 0x01,  //   Logical Maximum (1)
    0x75, 0x01,  //   Report Size (1)
    0x95, 0x08,  //   Report Count (8)
    0x81, 0x02,  //   Input (Data, Variable, Absolute): modifiers
    0x95, 0x01,  //   Report Count (1)
    0x75, 0x08,  //   Report Size (8)
    0x81, 0x01,  //   Input (Constant): reserved
    0x95, 0x06,  //   Report Count (6)
    0x25, 0x65,  //   Logical Maximum (101)
    0x19, 0x00,  //   Usage Minimum (0)
    0x29, 0x65,  //   Usage Maximum (101)
    0x81, 0x00,  //   Input (Data, Array): keys
    0xC0,        // End Collection
};

}  // namespace

std::vector<uint8_t> UhidReportDescriptor(SimInterfaceKind interface, bool withKeys) {
  if (interface == SimInterfaceKind::RawHid)
    return {kUnnumberedDescriptor.begin(), kUnnumberedDescriptor.end()};
  std::vector<uint8_t> descriptor;
  if (withKeys && interface == SimInterfaceKind::Vendor)
    descriptor.assign(kKeyboardCollection.begin(), kKeyboardCollection.end());
  descriptor.insert(descriptor.end(), kNumberedDescriptor.begin(), kNumberedDescriptor.end());
  return descriptor;
}

std::vector<uint8_t> KeyInterfaceDescriptor() {
  return {kKeyboardCollection.begin(), kKeyboardCollection.end()};
}

}  // namespace halvane
