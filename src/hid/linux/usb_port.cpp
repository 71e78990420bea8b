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
  // The HID device; its parents are the USB interface, then the USB device.
  std::filesystem::path dir = HidDeviceDir(classDir, devnode);
  if (dir.empty())
    return {};
  // Only USB devices carry both attributes (interfaces and HID devices have neither). The
  // device number changes with every enumeration; the port path does not.
  while (dir.has_relative_path()) {
    const std::string bus = ReadAttribute(dir / "busnum");
    const std::string path = ReadAttribute(dir / "devpath");
    if (!bus.empty() && !path.empty())
      return bus + "-" + path;
    dir = dir.parent_path();
  }
  return {};
}

}  // namespace halvane
