#include "firmware/update_image.h"

#include <gtest/gtest.h>

#include "firmware/container.h"
#include "firmware/hex_file.h"
#include "firmware_bytes.h"
#include "messaging/log_line_record.h"
#include "messaging/main_window_link.h"
#include "messaging/window_messages.h"

namespace halvane {
namespace {

using test::Bytes;
using test::BytesOf;
using test::Concat;
using test::HexData;
using test::HexLines;

// Stands in for the main window on the test's own thread, where a Send runs it directly.
class RecordingWindow : public MessageHandler {
 public:
  struct Message {
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
  };

  int64_t HandleMessage(uint32_t message, uint64_t wParam, int64_t lParam,
                        std::span<const uint8_t> data) override {
    if (message == WM_COPYDATA) {
      lines.push_back(ParseLogLineRecord(data).value_or(LogLine{}));
    } else {
      messages.push_back({message, wParam, lParam});
    }
    return 0;
  }

  std::vector<LogLine> lines;
  std::vector<Message> messages;
};

class WithMainWindow : public testing::Test {
 protected:
  WithMainWindow() { SetMainWindow(&link_); }
  ~WithMainWindow() override { SetMainWindow(nullptr); }

  RecordingWindow window_;
  MainWindowLink link_{&window_};
  test::TempDir dir_;
};

const Bytes kIdentity =
    Concat({BytesOf("DVFWID"), {1, 3, 'K', '8', '7', 2, 4, '1', '.', '2', '3', 0}});
const Bytes kRawFirmware = Concat({test::RandomBytes(64, 9), kIdentity, test::RandomBytes(64, 10)});

Bytes Container(std::string_view version) {
  Bytes file;
  // The payload carries an identity block of its own, which must not be looked at.
  EXPECT_EQ(BuildContainerFile("K87 Pro", version, kRawFirmware, file), ContainerBuildResult::Ok);
  return file;
}

Bytes ContainerWithBadPayloadCrc() {
  Bytes file = Container("1.0");
  file.back() ^= 0x01;
  return file;
}

std::string Hex(uint32_t nvmType, const Bytes& body) {
  return HexLines({HexData(0, test::SectionInfo(nvmType)), HexData(0x10, body)});
}

std::string HexWithBadChecksum() {
  return HexLines({HexData(0, test::SectionInfo(0x2C0), 1)});
}

struct PrepareCase {
  const char* name;
  std::string fileName;
  Bytes content;
  bool ok;
  std::vector<std::string> redLines;  // time-stamped red lines, in order
  // On success:
  uint32_t size = 0;
  uint8_t updateMode = 0;
  bool crcsEqual = true;
  std::string model = {};
  std::string version = {};
};

void PrintTo(const PrepareCase& row, std::ostream* os) {
  *os << row.name;
}

const PrepareCase kPrepareCases[] = {
    {"UpperCaseContainer",
     "fw.DFW",
     Container("2.10"),
     true,
     {},
     146,
     1,
     false,
     "K87 Pro",
     "2.1.0"},
    {"MixedCaseContainer", "fw.Dfw", Container("10"), true, {}, 146, 1, false, "K87 Pro", "10"},
    {"ContainerWithBadPayloadCrc", "fw.dfw", ContainerWithBadPayloadCrc(), false, {}},
    {"UpperCaseHex",
     "fw.HEX",
     BytesOf(Hex(0x2C0, kIdentity)),
     true,
     {},
     0x10 + 18,
     0,
     true,
     "K87",
     "1.23"},
    {"HexWithoutDot",
     "firmwarehex",
     BytesOf(Hex(0x3000, kIdentity)),
     true,
     {},
     0x10 + 18,
     0,
     true,
     "K87",
     "1.23"},
    {"HexOfUnknownNvmType",
     "fw.hex",
     BytesOf(Hex(0x1000, kIdentity)),
     false,
     {"Error:Unknown NVM type of hex file！"}},
    {"HexWithBadChecksum",
     "fw.hex",
     BytesOf(HexWithBadChecksum()),
     false,
     {"Error！Reading hex file failed!"}},
    {"HexWithoutSectionInfo",
     "fw.hex",
     BytesOf(HexLines({HexData(0x10, kIdentity)})),
     false,
     {"Error: Get section information failed!"}},
    {"RawBin", "fw.bin", kRawFirmware, true, {}, 146, 0, true, "K87", "1.23"},
    {"RawWithoutIdentityBlock", "fw.txt", test::RandomBytes(33, 11), true, {}, 33, 0, true, "", ""},
};

class PrepareImage : public WithMainWindow, public testing::WithParamInterface<PrepareCase> {};

TEST_P(PrepareImage, LoadsByKindAndReports) {
  const PrepareCase& row = GetParam();
  const std::string path = dir_.Write(row.fileName, row.content);

  FirmwareImage image;
  std::string model = "stale";
  std::string version = "stale";
  MainWindowLink* progressWindow = nullptr;
  ASSERT_EQ(PrepareUpdateImage(path, image, model, version, &progressWindow), row.ok);

  std::vector<std::string> red;
  for (const LogLine& line : window_.lines) {
    EXPECT_TRUE(line.timeStamped);
    EXPECT_EQ(line.colour, LOG_COLOR_RED);
    red.push_back(line.text);
  }
  EXPECT_EQ(red, row.redLines);

  if (!row.ok) {
    EXPECT_TRUE(window_.messages.empty()) << "no progress range after a failure";
    return;
  }
  EXPECT_TRUE(image.hasData);
  EXPECT_EQ(image.size, row.size);
  EXPECT_EQ(image.updateMode, row.updateMode);
  EXPECT_EQ(image.transferCrc, Crc32(image.data.data(), image.size));
  EXPECT_EQ(image.transferCrc == image.targetCrc, row.crcsEqual);
  EXPECT_EQ(model, row.model);
  EXPECT_EQ(version, row.version);

  ASSERT_EQ(window_.messages.size(), 1u);
  EXPECT_EQ(window_.messages[0].message, WM_UPGRADE_PROGRESS);
  EXPECT_EQ(window_.messages[0].wParam, 0u);
  EXPECT_EQ(window_.messages[0].lParam, row.size);
  EXPECT_EQ(progressWindow, &link_);
}

INSTANTIATE_TEST_SUITE_P(Files, PrepareImage, testing::ValuesIn(kPrepareCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WithMainWindow, ContainerImageIsThePayloadAsStored) {
  const std::string path = dir_.Write("fw.dfw", Container("1.2.3"));
  FirmwareImage image;
  std::string model, version;
  ASSERT_TRUE(PrepareUpdateImage(path, image, model, version, nullptr));
  EXPECT_EQ(image.data, test::Exchanged(kRawFirmware));
  EXPECT_EQ(image.targetCrc,
            Crc32(kRawFirmware.data(), static_cast<uint32_t>(kRawFirmware.size())));
}

TEST_F(WithMainWindow, HexImageIsTheWholeWindow) {
  const std::string path = dir_.Write("fw.hex", Hex(0x4000, {1, 2}));
  FirmwareImage image;
  std::string model, version;
  ASSERT_TRUE(PrepareUpdateImage(path, image, model, version, nullptr));
  EXPECT_EQ(image.data.size(), kHexImageSize);
  EXPECT_EQ(image.size, 0x12u);
  EXPECT_EQ(image.data[0x0F], 0xFF) << "erased fill for NVM type 0x4000";
}

TEST_F(WithMainWindow, MissingFileFailsWithoutLine) {
  FirmwareImage image;
  std::string model, version;
  for (const char* name : {"missing.bin", "missing.dfw"}) {
    EXPECT_FALSE(PrepareUpdateImage(dir_.File(name), image, model, version, nullptr));
  }
  EXPECT_TRUE(window_.lines.empty());
  EXPECT_TRUE(window_.messages.empty());
}

TEST(PrepareImageWithoutWindow, SucceedsAndReportsNoWindow) {
  test::TempDir dir;
  SetMainWindow(nullptr);
  FirmwareImage image;
  std::string model, version;
  MainWindowLink* progressWindow = reinterpret_cast<MainWindowLink*>(0x1);
  EXPECT_TRUE(PrepareUpdateImage(dir.Write("fw.bin", Bytes{1, 2, 3}), image, model, version,
                                 &progressWindow));
  EXPECT_EQ(progressWindow, nullptr);
}

struct VersionCase {
  const char* name;
  std::string in;
  std::string out;
};

void PrintTo(const VersionCase& row, std::ostream* os) {
  *os << row.name;
}

const VersionCase kVersionCases[] = {
    {"OneDotGetsSecond", "1.23", "1.2.3"},
    {"LeadingZeroGoes", "01.05", "1.0.5"},
    {"ZerosBeforeDigit", "007", "7"},
    {"ZeroBeforeDotStays", "0.9", "0.9."},
    {"ZerosBeforeZeroDot", "00.5", "0.5."},
    {"OnlyZeros", "000", ""},
    {"TwoDotsUnchanged", "1.2.3", "1.2.3"},
    {"NoDotUnchanged", "10", "10"},
    {"TwoDigitsAfterDot", "2.10", "2.1.0"},
    {"DotAtEnd", "1.", "1.."},
    {"Empty", "", ""},
    {"WideCharacterAfterDot", "1.\u00E95", "1.\u00E9.5"},
};

class VersionText : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionText, IsNormalised) {
  std::string version = GetParam().in;
  NormalizeVersion(version);
  EXPECT_EQ(version, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Texts, VersionText, testing::ValuesIn(kVersionCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvane
