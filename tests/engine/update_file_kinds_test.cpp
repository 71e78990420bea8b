// What reaches the keyboard from each kind of firmware file: the bytes sent and the update
// mode asked for.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_harness.h"
#include "firmware_bytes.h"
#include "protocol/device_commands.h"

namespace halvane::test {
namespace {

constexpr uint32_t kErasedNvm = 0x2000;  // gaps read 0xFF

// A HEX image of `size` bytes: the section information, the identity block, then a pattern.
std::vector<uint8_t> HexImage(size_t size) {
  std::vector<uint8_t> image = SectionInfo(kErasedNvm);
  const std::vector<uint8_t> identity = IdentityBlock(kModel, kFileVersion);
  image.insert(image.end(), identity.begin(), identity.end());
  for (size_t i = image.size(); i < size; ++i)
    image.push_back(static_cast<uint8_t>(i * 5 + 1));
  image.resize(size);
  return image;
}

// The image as HEX text in 16-byte records, leaving out the bytes from `gapFrom` to `gapTo`.
std::string HexText(const std::vector<uint8_t>& image, size_t gapFrom, size_t gapTo) {
  std::string text;
  for (size_t at = 0; at < image.size(); at += 16) {
    const size_t end = std::min(at + 16, image.size());
    if (at >= gapFrom && end <= gapTo)
      continue;
    text += HexData(static_cast<uint16_t>(at),
                    std::vector<uint8_t>(image.begin() + static_cast<ptrdiff_t>(at),
                                         image.begin() + static_cast<ptrdiff_t>(end))) +
            "\n";
  }
  return text + kHexEnd + "\n";
}

// A HEX file is read into a 128 KiB buffer; only its first `size` bytes go to the keyboard,
// and the bytes the file leaves out go as the erased fill.
TEST(HexFileUpdateTest, SendsTheImageUpToItsSizeThroughTheWorker) {
  EngineHarness h;
  const auto keyboard = h.AddKeyboard();
  h.Connect();
  ASSERT_TRUE(h.Select(keyboard, SimInterfaceKind::Vendor));
  std::vector<uint8_t> image = HexImage(100);
  const std::string path = h.WriteFile("fw.hex", BytesOf(HexText(image, 0x40, 0x50)));
  std::fill(image.begin() + 0x40, image.begin() + 0x50, uint8_t{0xFF});

  h.Update(path);

  EXPECT_EQ(h.Lines(), Concat({PreambleLines(), {kSwitching, kConnected}, kTransferLines}));
  ASSERT_FALSE(h.progress.empty());
  EXPECT_EQ(h.progress.front(), std::make_pair(kProgressSetRange, int64_t{100}));
  EXPECT_EQ(h.ProgressPositions(), (std::vector<int64_t>{0, 16, 32, 48, 64, 80, 96}));
  EXPECT_EQ(h.bus.Status(keyboard).flash, image);
  EXPECT_TRUE(h.Completed());
  EXPECT_FALSE(h.context.image.hasData);
}

// A file in which later records cut off earlier data is refused before anything is sent.
TEST(HexFileUpdateTest, FileThatWouldBeSentInPartIsRefused) {
  EngineHarness h;
  const auto keyboard = h.AddKeyboard();
  h.Connect();
  ASSERT_TRUE(h.Select(keyboard, SimInterfaceKind::Vendor));
  const std::vector<uint8_t> image = HexImage(100);
  // A post-build tool's patch of one byte at a low address, appended last.
  const std::string text = HexText(image, 0, 0) + HexData(0x20, {0x5A}) + "\n";

  const std::string path = h.WriteFile("fw.hex", BytesOf(text));
  h.Update(path);

  const std::string reason =
      ": has data records past the end of the image that would be sent (records out of address "
      "order, or one written back at a lower address); only part of it would be written";
  EXPECT_EQ(h.Lines(), (std::vector<ExpectedLine>{{"Error！Reading hex file failed!", kLogColorRed},
                                                  {"Failed to open file！", kLogColorRed},
                                                  {path + reason, kLogColorDefault}}));
  EXPECT_TRUE(h.bus.Status(keyboard).requests.empty());
  EXPECT_EQ(h.Outcome().end, UpdateEnd::FileUnusable);
}

// Option bytes or another area above the image stay where they are; the log says so before
// anything is sent, and the image goes out as before.
TEST(HexFileUpdateTest, DataBeyondTheImageIsNamedAndNotSent) {
  EngineHarness h;
  const auto keyboard = h.AddKeyboard();
  h.Connect();
  ASSERT_TRUE(h.Select(keyboard, SimInterfaceKind::Vendor));
  const std::vector<uint8_t> image = HexImage(100);
  const std::string high = HexLinear(0x1FFF) + "\n" +
                           HexData(0x7800, std::vector<uint8_t>(16, 0xA5)) + "\n" + HexLinear(0) +
                           "\n";
  const std::string path = h.WriteFile("fw.hex", BytesOf(high + HexText(image, 0, 0)));

  h.Update(path);

  const ExpectedLine notSent{
      "16 bytes of the file's data at 0x1FFF7800-0x1FFF780F lie beyond the 128 KiB image and "
      "are not sent",
      kLogColorBlue};
  EXPECT_EQ(h.Lines(),
            Concat({{notSent}, PreambleLines(), {kSwitching, kConnected}, kTransferLines}));
  EXPECT_EQ(h.bus.Status(keyboard).flash, image);
  EXPECT_TRUE(h.Completed());
}

struct ModeCase {
  const char* name;
  const char* file;  // "fw.bin" or "fw.hex"
  bool throughBootloader;
  uint8_t supportedModes;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.name;
}

class PlainImageModeTest : public testing::TestWithParam<ModeCase> {};

// Only a container's payload is sent in a form that needs a mode; HEX and raw images are sent
// as they are, with mode 0, whatever modes the device says it supports.
TEST_P(PlainImageModeTest, SetUpdateModeSendsZero) {
  const ModeCase& c = GetParam();
  EngineHarness h;
  SimKeyboardConfig config;
  config.asksForBootloader = c.throughBootloader;
  config.supportedModes = c.supportedModes;
  const auto keyboard = h.AddKeyboard(config);
  h.Connect();
  ASSERT_TRUE(h.Select(keyboard, SimInterfaceKind::Vendor));
  const bool hex = std::string(c.file).ends_with(".hex");
  const std::string path = hex ? h.WriteFile(c.file, BytesOf(HexText(HexImage(64), 0, 0)))
                               : h.WriteFile(c.file, RawImage(kModel, kFileVersion, 64));

  h.Update(path);

  std::vector<std::vector<uint8_t>> modeRequests;
  for (const SimRequestRecord& request : h.bus.Status(keyboard).requests) {
    if (request.payload[0] == kCommandSetUpdateMode)
      modeRequests.push_back(request.payload);
  }
  EXPECT_EQ(modeRequests, (std::vector<std::vector<uint8_t>>{{kCommandSetUpdateMode, 0x00}}));
  EXPECT_TRUE(h.Completed());
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlainImageModeTest,
    testing::Values(ModeCase{"RawInPlaceNoModes", "fw.bin", false, 0x00},
                    ModeCase{"RawInPlaceOtherModesOnly", "fw.bin", false, 0xFE},
                    ModeCase{"RawThroughBootloaderAllModes", "fw.bin", true, 0xFF},
                    ModeCase{"HexInPlaceAllModes", "fw.hex", false, 0xFF},
                    ModeCase{"HexThroughBootloaderNoModes", "fw.hex", true, 0x00},
                    ModeCase{"HexThroughBootloaderOtherModesOnly", "fw.hex", true, 0x02}),
    [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvane::test
