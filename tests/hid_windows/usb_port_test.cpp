#include <gtest/gtest.h>

#include <map>
#include <string>

#include "hid/windows/usb_port.h"

namespace halvane {
namespace {

// A device tree as the configuration manager would show it.
class FakeTree final : public DeviceTree {
 public:
  struct Entry {
    std::wstring instanceId;
    std::optional<Node> parent;
    std::wstring location;
  };
  Node Add(std::wstring instanceId, std::optional<Node> parent, std::wstring location = {}) {
    const Node node = static_cast<Node>(nodes_.size() + 1);
    nodes_[node] = Entry{std::move(instanceId), parent, std::move(location)};
    return node;
  }
  void AddInterface(const std::wstring& path, Node node) { interfaces_[path] = node; }

  std::optional<Node> NodeOfInterface(const std::wstring& path) override {
    const auto it = interfaces_.find(path);
    return it == interfaces_.end() ? std::nullopt : std::optional<Node>(it->second);
  }
  std::optional<Node> Parent(Node node) override { return nodes_.at(node).parent; }
  std::wstring InstanceId(Node node) override { return nodes_.at(node).instanceId; }
  std::wstring LocationPath(Node node) override { return nodes_.at(node).location; }

 private:
  std::map<Node, Entry> nodes_;
  std::map<std::wstring, Node> interfaces_;
};

constexpr const wchar_t* kPort2 = L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)";
constexpr const wchar_t* kPort3 = L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)";

TEST(WindowsUsbPortTest, TheLocationOfTheUsbDeviceBehindTheInterface) {
  FakeTree tree;
  const auto hub = tree.Add(L"USB\\ROOT_HUB30\\4&1", std::nullopt, L"PCIROOT(0)#PCI(1400)");
  // A composite keyboard: its HID devices hang off the device's interface functions.
  const auto keyboard = tree.Add(L"USB\\VID_2B71&PID_0475\\SN1", hub, kPort2);
  const auto function = tree.Add(L"USB\\VID_2B71&PID_0475&MI_01\\7&2&0&0001", keyboard);
  tree.AddInterface(L"\\\\?\\hid#kb1", tree.Add(L"HID\\VID_2B71&PID_0475&MI_01\\8&1", function));
  // Its bootloader, a plain device in the same place; another keyboard's in the next port.
  const auto bootloader = tree.Add(L"usb\\vid_2b71&pid_d000\\5&3", hub, kPort2);
  tree.AddInterface(L"\\\\?\\hid#boot1", tree.Add(L"HID\\VID_2B71&PID_D000\\6&1", bootloader));
  const auto other = tree.Add(L"USB\\VID_2B71&PID_D000\\5&4", hub, kPort3);
  tree.AddInterface(L"\\\\?\\hid#boot2", tree.Add(L"HID\\VID_2B71&PID_D000\\6&2", other));

  EXPECT_EQ(UsbPortOfInterface(tree, L"\\\\?\\hid#kb1"), "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)");
  EXPECT_EQ(UsbPortOfInterface(tree, L"\\\\?\\hid#boot1"),
            UsbPortOfInterface(tree, L"\\\\?\\hid#kb1"));
  EXPECT_EQ(UsbPortOfInterface(tree, L"\\\\?\\hid#boot2"),
            "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)");
}

TEST(WindowsUsbPortTest, EmptyWhereNoUsbDeviceTellsAPlace) {
  FakeTree tree;
  // A Bluetooth keyboard behind a USB adapter: the adapter's place is not the keyboard's.
  const auto adapter = tree.Add(L"USB\\VID_8087&PID_0026\\5&9", std::nullopt, kPort3);
  const auto link = tree.Add(L"BTHENUM\\{00001124}_VID&00022B71_PID&0475\\9&1", adapter);
  tree.AddInterface(L"\\\\?\\hid#bt", tree.Add(L"HID\\{00001124}_VID&00022B71\\A&1", link));
  // A function of a composite device with nothing above it, and a device without a location.
  const auto orphan = tree.Add(L"USB\\VID_2B71&PID_0475&MI_00\\7&1", std::nullopt);
  tree.AddInterface(L"\\\\?\\hid#orphan", tree.Add(L"HID\\VID_2B71&PID_0475&MI_00\\8&2", orphan));
  const auto unplaced = tree.Add(L"USB\\VID_2B71&PID_0475\\SN2", std::nullopt);
  tree.AddInterface(L"\\\\?\\hid#unplaced", tree.Add(L"HID\\VID_2B71&PID_0475\\8&3", unplaced));
  tree.AddInterface(L"\\\\?\\hid#top", tree.Add(L"HID\\VID_2B71&PID_0475\\8&4", std::nullopt));

  for (const wchar_t* path : {L"\\\\?\\hid#bt", L"\\\\?\\hid#orphan", L"\\\\?\\hid#unplaced",
                              L"\\\\?\\hid#top", L"\\\\?\\hid#unknown"}) {
    EXPECT_EQ(UsbPortOfInterface(tree, path), "");
  }
}

}  // namespace
}  // namespace halvane
