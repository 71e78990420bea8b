/*
 * Finds the USB location path behind a HID interface by walking the device tree from the
 * interface's node to its parent, which must be a USB node. When that parent is a composite-device
 * function, it climbs one level higher; any failed step yields an empty string.
 */
#include "hid/windows/usb_port.h"

#include <cwctype>

#include "base/wide_text.h"

namespace halvane {

namespace {

bool StartsWithIgnoringCase(const std::wstring& text, const std::wstring& prefix) {
  if (text.size() < prefix.size())
    return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::towupper(text[i]) != std::towupper(prefix[i]))
      return false;
  }
  return true;
}

bool ContainsIgnoringCase(const std::wstring& text, const std::wstring& part) {
  // Tries each start position where part still fits; an empty part matches at position 0.
  for (size_t at = 0; at + part.size() <= text.size(); ++at) {
    if (StartsWithIgnoringCase(text.substr(at), part))
      return true;
  }
  return false;
}

bool IsUsbNode(DeviceTree& tree, DeviceTree::Node node) {
  return StartsWithIgnoringCase(tree.InstanceId(node), L"USB\\");
}

}  // namespace

std::string UsbPortOfInterface(DeviceTree& tree, const std::wstring& path) {
  const std::optional<DeviceTree::Node> hid = tree.NodeOfInterface(path);
  if (!hid)
    return {};
  std::optional<DeviceTree::Node> usb = tree.Parent(*hid);
  if (!usb || !IsUsbNode(tree, *usb))
    return {};
  // One function of a composite device: the device itself is one further up.
  if (ContainsIgnoringCase(tree.InstanceId(*usb), L"&MI_")) {
    usb = tree.Parent(*usb);
    if (!usb || !IsUsbNode(tree, *usb))
      return {};
  }
  return WideToUtf8(tree.LocationPath(*usb));
}

}  // namespace halvane
