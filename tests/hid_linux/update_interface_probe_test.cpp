/*
 * Decides, on a sysfs tree built in a temporary folder, whether a hidraw node is an update
 * interface. Each case writes a HID device folder with an optional uevent holding HID_ID and a
 * report_descriptor, and links class/hidraw/hidraw4/device to it. IsUpdateInterface then gets the
 * class folder and the bare node name. A second test feeds names that are empty, dot entries or
 * paths, and expects each one to be refused.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hid/linux/update_interface_probe.h"
#include "temp_dir.h"

namespace halvane {
namespace {

namespace fs = std::filesystem;

// Three descriptors for the cases below: with a matching HID_ID, kVendor and kRawHid are granted
// and kKeys is not.
const std::vector<uint8_t> kVendor = {0x06, 0x8C, 0x00, 0x09, 0x01, 0xA1, 0x01, 0x85, 0xB1,
                                      0x09, 0x01, 0x95, 0x20, 0x75, 0x08, 0x81, 0x02, 0xC0};
const std::vector<uint8_t> kRawHid = {0x06, 0x60, 0xFF, 0x09, 0x61, 0xA1, 0x01, 0x09,
                                      0x62, 0x95, 0x20, 0x75, 0x08, 0x81, 0x02, 0xC0};
const std::vector<uint8_t> kKeys = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07,
                                    0x95, 0x08, 0x75, 0x08, 0x81, 0x00, 0xC0};

struct ProbeCase {
  const char* name;
  // A null hidId means no uevent file is written at all.
  const char* hidId;  // the HID device's HID_ID; null: no uevent
  std::vector<uint8_t> descriptor;
  // The result IsUpdateInterface is expected to return.
  bool granted;
};

class UpdateInterfaceProbeTest : public testing::TestWithParam<ProbeCase> {};

// The node's own HID device decides; a hub or receiver of the maker's above it does not.
TEST_P(UpdateInterfaceProbeTest, GrantsOnlyTheMatchingTablesInterfaces) {
  const ProbeCase& c = GetParam();
  test::TempDir dir;
  // The folder name always carries 2B71:0475, yet cases with another HID_ID are refused, so the
  // folder name does not decide.
  const fs::path device = dir.Path() / "devices/usb1/1-1/1-1:1.0/0003:2B71:0475.0001";
  fs::create_directories(device);
  // What ancestor matching looked at: the USB device above says it is the maker's.
  std::ofstream(dir.Path() / "devices/usb1/1-1/idVendor") << "2b71\n";
  if (c.hidId != nullptr) {
    std::ofstream(device / "uevent")
        << "DRIVER=hid-generic\nHID_ID=" << c.hidId << "\nHID_NAME=Keyboard\n";
  }
  // Written in binary as given. CutDescriptor keeps only two bytes and must be refused.
  std::ofstream(device / "report_descriptor", std::ios::binary)
      .write(reinterpret_cast<const char*>(c.descriptor.data()),
             static_cast<std::streamsize>(c.descriptor.size()));
  const fs::path classDir = dir.Path() / "class/hidraw";
  fs::create_directories(classDir / "hidraw4");
  fs::create_directory_symlink(device, classDir / "hidraw4" / "device");

  // Only the node name is passed; the probe resolves it under the class folder.
  EXPECT_EQ(IsUpdateInterface(classDir.string(), "hidraw4"), c.granted);
}

// The vendor and product are judged as a pair. 2A6F:D000 is granted, but 2A6F with 0475 is not,
// and bus 0005 is granted like 0003. Each case's name becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Nodes, UpdateInterfaceProbeTest,
    testing::Values(ProbeCase{"VendorCollection", "0003:00002B71:00000475", kVendor, true},
                    ProbeCase{"RawHidCollection", "0003:00002B71:00000475", kRawHid, true},
                    ProbeCase{"Bootloader", "0003:00002A6F:0000D000", kVendor, true},
                    ProbeCase{"BluetoothVendorCollection", "0005:00002B71:00000475", kVendor, true},
                    ProbeCase{"KeyReportsOnly", "0003:00002B71:00000475", kKeys, false},
                    ProbeCase{"AnotherMakersDeviceBehindTheMakersHub", "0003:0000046D:0000C52B",
                              kVendor, false},
                    ProbeCase{"ApplicationProductOfTheBootloaderVendor", "0003:00002A6F:00000475",
                              kVendor, false},
                    ProbeCase{"NoUevent", nullptr, kVendor, false},
                    ProbeCase{"GarbledId", "0003:2B71", kVendor, false},
                    ProbeCase{"CutDescriptor", "0003:00002B71:00000475", {0x06, 0x8C}, false}),
    [](const testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

// Each of these is refused, even against the live /sys/class/hidraw, because none of them is a
// plain node name.
TEST(UpdateInterfaceProbeNameTest, OnlyANodeNameIsLookedUp) {
  for (const char* node : {"", ".", "..", "../hidraw4", "hidraw4/device"})
    EXPECT_FALSE(IsUpdateInterface("/sys/class/hidraw", node)) << node;
}

}  // namespace
}  // namespace halvane
