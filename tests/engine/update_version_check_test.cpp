// The check that names a file older than the device's firmware, and with --allow-older missing
// refuses it, compares versions in one form whatever kind of file brings them.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_harness.h"
#include "firmware_bytes.h"

namespace halvane::test {
namespace {

enum class FileKind { Raw, Hex, Container };

struct VersionCheckCase {
  const char* name;
  FileKind kind;
  std::string fileVersion;    // as the file writes it
  SimStage stage;             // of the keyboard the update starts on
  std::string deviceVersion;  // as the firmware (or the bootloader) reports it
  bool older;
};

// A HEX image: the section information, the identity block, a few bytes; 16-byte records.
std::string HexFile(const std::string& version) {
  Bytes image = Concat({SectionInfo(0x2000), IdentityBlock(kModel, version)});
  image.resize(64, 0x5A);
  std::string text;
  for (size_t at = 0; at < image.size(); at += 16) {
    text +=
        HexData(static_cast<uint16_t>(at), Bytes(image.begin() + static_cast<ptrdiff_t>(at),
                                                 image.begin() + static_cast<ptrdiff_t>(at + 16))) +
        "\n";
  }
  return text + kHexEnd + "\n";
}

class VersionCheckTest : public testing::TestWithParam<VersionCheckCase> {};

TEST_P(VersionCheckTest, RefusesOnlyAFileOlderThanTheFirmware) {
  const VersionCheckCase& c = GetParam();
  EngineHarness h;
  SimKeyboardConfig config;
  config.startStage = c.stage;
  config.version = c.deviceVersion;
  config.bootloaderVersion = c.deviceVersion;
  const auto keyboard = h.AddKeyboard(config);
  h.Connect();
  ASSERT_TRUE(h.Select(keyboard, c.stage == SimStage::Bootloader ? SimInterfaceKind::Bootloader
                                                                 : SimInterfaceKind::Vendor));
  std::string path;
  switch (c.kind) {
    case FileKind::Raw:
      path = h.WriteFile("fw.bin", RawImage(kModel, c.fileVersion, 64));
      break;
    case FileKind::Hex:
      path = h.WriteFile("fw.hex", BytesOf(HexFile(c.fileVersion)));
      break;
    case FileKind::Container:
      path = h.WriteFile("fw.dfw", ContainerFile(kModel, c.fileVersion, Bytes(64, 0x5A)));
      break;
  }
  h.context.olderFirmware = CUpgradeContext::OlderFirmware::Refuse;

  h.Update(path);

  bool named = false;
  for (const ExpectedLine& line : h.Lines())
    named = named || line.text.find("is older than the device's") != std::string::npos;
  EXPECT_EQ(named, c.older);
  EXPECT_EQ(h.Outcome().end, c.older ? UpdateEnd::OlderFirmware : UpdateEnd::Completed);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VersionCheckTest,
    testing::Values(
        // The device shows "2.10" as 2.1.0; the file's "2.09" is 2.0.9 in that form.
        VersionCheckCase{"RawTwoDigitMinorOlder", FileKind::Raw, "2.09", SimStage::Application,
                         "2.10", true},
        VersionCheckCase{"HexTwoDigitMinorOlder", FileKind::Hex, "2.09", SimStage::Application,
                         "2.10", true},
        VersionCheckCase{"ContainerTwoDigitMinorOlder", FileKind::Container, "2.09",
                         SimStage::Application, "2.10", true},
        VersionCheckCase{"RawTwoDigitMinorNewer", FileKind::Raw, "2.11", SimStage::Application,
                         "2.10", false},
        VersionCheckCase{"RawSameVersionWrittenTwoWays", FileKind::Raw, "2.1.0",
                         SimStage::Application, "2.10", false},
        VersionCheckCase{"RawPaddedWithZeros", FileKind::Raw, "0002.09", SimStage::Application,
                         "2.10", true},
        // A bootloader's version is not the firmware's: nothing to be older than.
        VersionCheckCase{"BootloaderNeverOlder", FileKind::Raw, "1.2.3", SimStage::Bootloader,
                         "9.0.0", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvane::test
