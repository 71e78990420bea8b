#include "hid/linux/usb_port.h"

#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace halvane {
namespace {

// The first line of a sysfs attribute; empty when it cannot be read.
std::string ReadAttribute(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line))
    return {};
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
    line.pop_back();
  return line;
}

// The HID device of a node; empty when there is none.
std::filesystem::path HidDeviceDir(const std::string& classDir, const std::string& devnode) {
  const size_t slash = devnode.find_last_of('/');
  const std::string node = slash == std::string::npos ? devnode : devnode.substr(slash + 1);
  if (node.empty() || node == "." || node == "..")
    return {};
  std::error_code ec;
  std::filesystem::path dir =
      std::filesystem::canonical(std::filesystem::path(classDir) / node / "device", ec);
  if (ec)
    return {};
  return dir;
}

// The value of `key` in a uevent file ("KEY=value" lines); empty when it is not there.
std::string UeventValue(const std::filesystem::path& file, std::string_view key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
        line[key.size()] == '=')
      return line.substr(key.size() + 1);
  }
  return {};
}

// The port a HID device made in user space on the USB bus (uhid) gives itself: its physical
// path, which its maker sets as the kernel does for a USB keyboard ("usb-0000:00:14.0-2/input1"),
// without the interface's "/inputN", so that all of a keyboard's interfaces share one port. A
// bootloader such a program makes for its keyboard carries the keyboard's path. Bluetooth's
// path is the adapter's address, shared by every keyboard paired with it, and no other bus
// carries a keyboard of ours: both stay unknown.
std::string PortFromPhysicalPath(const std::filesystem::path& hid) {
  const std::filesystem::path uevent = hid / "uevent";
  const std::string id = UeventValue(uevent, "HID_ID");
  if (id.compare(0, 5, "0003:") != 0)
    return {};
  std::string phys = UeventValue(uevent, "HID_PHYS");
  const size_t slash = phys.rfind("/input");
  if (slash != std::string::npos && slash + 6 < phys.size() &&
      phys.find_first_not_of("0123456789", slash + 6) == std::string::npos)
    phys.erase(slash);
  return phys;
}

}  // namespace

std::string HidDeviceOfHidraw(const std::string& classDir, const std::string& devnode) {
  return HidDeviceDir(classDir, devnode).string();
}

std::string UsbPortOfHidraw(const std::string& classDir, const std::string& devnode) {
  // A USB keyboard's HID device hangs off its USB interface, and that off the USB device. A
  // Bluetooth keyboard's hangs off the adapter's link, which may itself be a USB device: a walk
  // further up would give every Bluetooth keyboard the adapter's port.
  const std::filesystem::path hid = HidDeviceDir(classDir, devnode);
  if (hid.empty())
    return {};
  const std::filesystem::path interface = hid.parent_path();
  if (ReadAttribute(interface / "bInterfaceNumber").empty())
    return PortFromPhysicalPath(hid);
  // Only USB devices carry both attributes. The device number changes with every enumeration;
  // the port path does not.
  const std::filesystem::path device = interface.parent_path();
  const std::string bus = ReadAttribute(device / "busnum");
  const std::string path = ReadAttribute(device / "devpath");
  if (bus.empty() || path.empty())
    return {};
  return bus + "-" + path;
}

}  // namespace halvane
