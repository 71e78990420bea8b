#include "hid/linux/usb_port.h"

#include <filesystem>
#include <fstream>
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
    return {};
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
