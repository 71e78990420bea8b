#include "hid/linux/usb_port.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace halvane {
namespace {

namespace fs = std::filesystem;

// A sysfs tree as the kernel lays it out: devices under /devices, the hidraw class linking to
// each node's HID device.
class UsbPortTest : public testing::Test {
 protected:
  // Makes `<devices>/<devicePath>/<hid>/hidraw/<node>` and links the class entry to it.
  void AddNode(const std::string& node, const std::string& hidDevice) {
    const fs::path device = devices_ / hidDevice;
    fs::create_directories(device / "hidraw" / node);
    fs::create_directories(classDir_ / node);
    fs::create_directory_symlink(device, classDir_ / node / "device");
  }
  void AddUsbDevice(const std::string& path, const std::string& bus, const std::string& devpath) {
    fs::create_directories(devices_ / path);
    std::ofstream(devices_ / path / "busnum") << bus << "\n";
    std::ofstream(devices_ / path / "devpath") << devpath << "\n";
    std::ofstream(devices_ / path / "devnum") << "17\n";
  }
  void AddUsbInterface(const std::string& path) {
    fs::create_directories(devices_ / path);
    std::ofstream(devices_ / path / "bInterfaceNumber") << "00\n";
  }
  [[nodiscard]] std::string ClassDir() const { return classDir_.string(); }

  test::TempDir dir_;
  fs::path devices_ = dir_.Path() / "devices";
  fs::path classDir_ = dir_.Path() / "class" / "hidraw";
};

TEST_F(UsbPortTest, NamesTheBusAndPortPathOfTheUsbDeviceAboveTheNode) {
  AddUsbDevice("pci0000:00/usb3", "3", "0");
  AddUsbDevice("pci0000:00/usb3/3-1", "3", "1");
  AddUsbDevice("pci0000:00/usb3/3-1/3-1.4", "3", "1.4");
  AddUsbInterface("pci0000:00/usb3/3-1/3-1.4/3-1.4:1.2");
  AddUsbInterface("pci0000:00/usb3/3-1/3-1.4/3-1.4:1.3");
  AddNode("hidraw5", "pci0000:00/usb3/3-1/3-1.4/3-1.4:1.2/0003:2B71:0475.000A");
  AddNode("hidraw6", "pci0000:00/usb3/3-1/3-1.4/3-1.4:1.3/0003:2B71:0475.000B");
  AddUsbDevice("pci0000:00/usb3/3-2", "3", "2");
  AddUsbInterface("pci0000:00/usb3/3-2/3-2:1.0");
  AddNode("hidraw7", "pci0000:00/usb3/3-2/3-2:1.0/0003:2B71:D000.000C");

  EXPECT_EQ(UsbPortOfHidraw(ClassDir(), "/dev/hidraw5"), "3-1.4");
  // Another interface of the same keyboard: the same port.
  EXPECT_EQ(UsbPortOfHidraw(ClassDir(), "/dev/hidraw6"), "3-1.4");
  EXPECT_EQ(UsbPortOfHidraw(ClassDir(), "/dev/hidraw7"), "3-2");
}

TEST_F(UsbPortTest, EmptyWithoutAUsbInterfaceAboveTheHidDevice) {
  // uhid devices hang off a virtual device with no USB device above them.
  AddNode("hidraw2", "virtual/misc/uhid/0003:2B71:0475.0001");
  EXPECT_EQ(UsbPortOfHidraw(ClassDir(), "/dev/hidraw2"), "");
  EXPECT_EQ(UsbPortOfHidraw(ClassDir(), "/dev/hidraw9"), "") << "no such node";
  // A Bluetooth keyboard behind a USB adapter: the adapter's port is not the keyboard's.
  AddUsbDevice("pci0000:00/usb3/3-5", "3", "5");
  AddUsbInterface("pci0000:00/usb3/3-5/3-5:1.0");
  AddNode("hidraw3", "pci0000:00/usb3/3-5/3-5:1.0/bluetooth/hci0/hci0:256/0005:2B71:0475.000D");
  EXPECT_EQ(UsbPortOfHidraw(ClassDir(), "/dev/hidraw3"), "");
  EXPECT_EQ(UsbPortOfHidraw(ClassDir(), "/dev/"), "");
  EXPECT_EQ(UsbPortOfHidraw(ClassDir(), ".."), "");
}

}  // namespace
}  // namespace halvane
