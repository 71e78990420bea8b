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
  // The HID device's uevent as the kernel writes it (bus, vendor and product in HID_ID).
  void AddUevent(const std::string& hidDevice, const std::string& bus, const std::string& phys) {
    std::ofstream(devices_ / hidDevice / "uevent")
        << "DRIVER=hid-generic\nHID_ID=" << bus << ":00002B71:00000475\n"
        << "HID_NAME=Halvane HV-K75 Keyboard\nHID_PHYS=" << phys << "\nHID_UNIQ=\n"
        << "MODALIAS=hid:b" << bus << "g0001v00002B71p00000475\n";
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
  // The USB device tells the port; the physical path the driver gave is not read.
  AddUevent("pci0000:00/usb3/3-1/3-1.4/3-1.4:1.2/0003:2B71:0475.000A", "0003",
            "usb-0000:00:14.0-1.4/input2");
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

// A HID device made through uhid has no USB device above it: on the USB bus it is where its
// physical path says, as long as it gives one; a keyboard and the bootloader its program makes
// for it (same path) share the port.
TEST_F(UsbPortTest, AUsbDeviceWithoutAUsbInterfaceIsAtItsPhysicalPath) {
  AddUsbDevice("pci0000:00/usb3/3-5", "3", "5");
  AddUsbInterface("pci0000:00/usb3/3-5/3-5:1.0");
  const struct {
    const char* name;
    const char* parent;  // below devices/
    const char* bus;
    const char* phys;
    const char* port;
  } rows[] = {
      {"keyboard", "virtual/misc/uhid", "0003", "ktest/1", "ktest/1"},
      {"its bootloader", "virtual/misc/uhid", "0003", "ktest/1", "ktest/1"},
      {"another keyboard", "virtual/misc/uhid", "0003", "ktest/2", "ktest/2"},
      {"the interface's suffix", "virtual/misc/uhid", "0003", "usb-0000:00:14.0-2/input1",
       "usb-0000:00:14.0-2"},
      {"no interface number after it", "virtual/misc/uhid", "0003", "dock/input", "dock/input"},
      {"not the last part", "virtual/misc/uhid", "0003", "dock/input1/a", "dock/input1/a"},
      {"no physical path", "virtual/misc/uhid", "0003", "", ""},
      {"nothing but the suffix", "virtual/misc/uhid", "0003", "/input0", ""},
      {"Bluetooth through uhid", "virtual/misc/uhid", "0005", "00:1a:7d:da:71:13", ""},
      {"Bluetooth behind a USB adapter", "pci0000:00/usb3/3-5/3-5:1.0/bluetooth/hci0/hci0:256",
       "0005", "00:1a:7d:da:71:13", ""},
      {"I2C", "pci0000:00/i2c-1/i2c-HVK0001:00", "0018", "i2c-HVK0001:00", ""},
  };
  int number = 0;
  for (const auto& row : rows) {
    const std::string node = "hidraw" + std::to_string(number);
    const std::string hid =
        std::string(row.parent) + "/" + row.bus + ":2B71:0475.00" + std::to_string(10 + number++);
    AddNode(node, hid);
    AddUevent(hid, row.bus, row.phys);
    EXPECT_EQ(UsbPortOfHidraw(ClassDir(), "/dev/" + node), row.port) << row.name;
  }
}

}  // namespace
}  // namespace halvane
