#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace halvane {

// The device tree as the configuration manager shows it: enough of it to go from a HID
// interface to the USB device it belongs to. Behind an interface so that the walk is tested
// without hardware.
class DeviceTree {
 public:
  using Node = uint32_t;  // DEVINST

  virtual ~DeviceTree() = default;
  // The device node behind an interface path (\\?\HID#...); nullopt when it is not known.
  [[nodiscard]] virtual std::optional<Node> NodeOfInterface(const std::wstring& path) = 0;
  [[nodiscard]] virtual std::optional<Node> Parent(Node node) = 0;
  // "USB\VID_2B71&PID_0475&MI_01\7&1A2B3C&0&0001"; empty when it cannot be read.
  [[nodiscard]] virtual std::wstring InstanceId(Node node) = 0;
  // The first of the node's location paths ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)"): where it
  // is plugged in, the same for whatever device sits there. Empty when there is none.
  [[nodiscard]] virtual std::wstring LocationPath(Node node) = 0;
};

// The configuration manager's own tree (SetupAPI for the interface's node, cfgmgr32 above it).
[[nodiscard]] std::unique_ptr<DeviceTree> MakeConfigManagerTree();

// The physical port of the USB device a HID interface belongs to, in UTF-8: its location path.
// A USB keyboard's HID device hangs off its USB device, or off one interface function
// (USB\...&MI_nn) of it when the keyboard is composite. A keyboard that restarts in its
// bootloader comes back as another device in the same place. Empty when the HID device is not
// a USB device's (Bluetooth, a virtual bus) or the place cannot be told.
[[nodiscard]] std::string UsbPortOfInterface(DeviceTree& tree, const std::wstring& path);

}  // namespace halvane
