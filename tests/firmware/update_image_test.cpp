/*
 * Tests ReadUpdateImage, which chooses the loader from the file name. Names ending in dfw, in any
 * case, load as containers from BuildContainerFile; names ending in hex load as Intel HEX with the
 * fill chosen by NVM type; anything else loads as raw bytes. It fills a FirmwareImage and reports
 * a model and version, taken from the container's own fields or from the identity block in the
 * loaded data. The container's version comes back in the form NormalizeVersion gives.
 */
#include "firmware/update_image.h"

#include <gtest/gtest.h>

#include "firmware/container.h"
#include "firmware/hex_file.h"
#include "firmware_bytes.h"

namespace halvane {
namespace {

using test::Bytes;
using test::BytesOf;
using test::Concat;
using test::HexData;
using test::HexLines;

class UpdateImageTest : public testing::Test {
 protected:
  test::TempDir dir_;
};

// Marker, type 1 of length 3 holding K87, type 2 of length 4 holding 1.23, then the end byte: 18
// bytes.
const Bytes kIdentity =
    Concat({BytesOf("DVFWID"), {1, 3, 'K', '8', '7', 2, 4, '1', '.', '2', '3', 0}});
// 64 + 18 + 64 = 146 bytes, the size the raw and container rows expect.
const Bytes kRawFirmware = Concat({test::RandomBytes(64, 9), kIdentity, test::RandomBytes(64, 10)});

Bytes Container(std::string_view version) {
  Bytes file;
  // The payload carries an identity block of its own, which must not be looked at.
  EXPECT_EQ(BuildContainerFile("K87 Pro", version, kRawFirmware, file), ContainerBuildResult::Ok);
  return file;
}

// Flips the lowest bit of the file's last byte; the load must then come back Unusable.
Bytes ContainerWithBadPayloadCrc() {
  Bytes file = Container("1.0");
  file.back() ^= 0x01;
  return file;
}

// Section information at 0 and the body at 0x10, so the size is 0x10 plus the body length, which
// is 0x12 for two bytes.
std::string Hex(uint32_t nvmType, const Bytes& body) {
  return HexLines({HexData(0, test::SectionInfo(nvmType)), HexData(0x10, body)});
}

// The checksum override of 1 makes the record fail to read, which shows up as HexReadFailed.
std::string HexWithBadChecksum() {
  return HexLines({HexData(0, test::SectionInfo(0x2C0), 1)});
}

struct PrepareCase {
  const char* name;
  std::string fileName;
  Bytes content;
  UpdateImageRead result;
  // On success:
  uint32_t size = 0;
  // 1 for containers and 0 otherwise in these rows.
  uint8_t updateMode = 0;
  // A container's data is the exchanged payload, so its transfer CRC differs from the target CRC
  // of the raw payload; hex and raw images use one CRC for both.
  bool crcsEqual = true;
  std::string model = {};
  std::string version = {};
};

void PrintTo(const PrepareCase& row, std::ostream* os) {
  *os << row.name;
}

// firmwarehex loads as hex with no dot, so the kind goes by how the name ends. A raw file without
// an identity block turns the stale strings into empty ones.
const PrepareCase kPrepareCases[] = {
    {"UpperCaseContainer", "fw.DFW", Container("2.10"), UpdateImageRead::Ok, 146, 1, false,
     "K87 Pro", "2.1.0"},
    {"MixedCaseContainer", "fw.Dfw", Container("10"), UpdateImageRead::Ok, 146, 1, false, "K87 Pro",
     "10"},
    {"ContainerWithBadPayloadCrc", "fw.dfw", ContainerWithBadPayloadCrc(),
     UpdateImageRead::Unusable},
    {"UpperCaseHex", "fw.HEX", BytesOf(Hex(0x2C0, kIdentity)), UpdateImageRead::Ok, 0x10 + 18, 0,
     true, "K87", "1.23"},
    {"HexWithoutDot", "firmwarehex", BytesOf(Hex(0x3000, kIdentity)), UpdateImageRead::Ok,
     0x10 + 18, 0, true, "K87", "1.23"},
    {"HexOfUnknownNvmType", "fw.hex", BytesOf(Hex(0x1000, kIdentity)),
     UpdateImageRead::HexUnsupportedNvmType},
    {"HexWithBadChecksum", "fw.hex", BytesOf(HexWithBadChecksum()), UpdateImageRead::HexReadFailed},
    {"HexWithoutSectionInfo", "fw.hex", BytesOf(HexLines({HexData(0x10, kIdentity)})),
     UpdateImageRead::HexNoSectionInfo},
    {"RawBin", "fw.bin", kRawFirmware, UpdateImageRead::Ok, 146, 0, true, "K87", "1.23"},
    {"RawWithoutIdentityBlock", "fw.txt", test::RandomBytes(33, 11), UpdateImageRead::Ok, 33, 0,
     true, "", ""},
};

class PrepareImage : public UpdateImageTest, public testing::WithParamInterface<PrepareCase> {};

TEST_P(PrepareImage, LoadsByKindAndReports) {
  const PrepareCase& row = GetParam();
  const std::string path = dir_.Write(row.fileName, row.content);

  FirmwareImage image;
  std::string model = "stale";
  std::string version = "stale";
  ASSERT_EQ(ReadUpdateImage(path, image, model, version), row.result);

  // A failed read leaves the image without data.
  if (row.result != UpdateImageRead::Ok) {
    EXPECT_FALSE(image.hasData);
    EXPECT_TRUE(image.data.empty());
    return;
  }
  EXPECT_TRUE(image.hasData);
  EXPECT_EQ(image.size, row.size);
  EXPECT_EQ(image.updateMode, row.updateMode);
  // transferCrc covers exactly the first size bytes of data, which may be longer, as a hex image
  // of the whole window is.
  EXPECT_EQ(image.transferCrc, Crc32(image.data.data(), image.size));
  EXPECT_EQ(image.transferCrc == image.targetCrc, row.crcsEqual);
  EXPECT_EQ(model, row.model);
  EXPECT_EQ(version, row.version);
  EXPECT_GE(image.data.size(), image.size);
}

INSTANTIATE_TEST_SUITE_P(Files, PrepareImage, testing::ValuesIn(kPrepareCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateImageTest, ContainerImageIsThePayloadAsStored) {
  const std::string path = dir_.Write("fw.dfw", Container("1.2.3"));
  FirmwareImage image;
  std::string model, version;
  ASSERT_EQ(ReadUpdateImage(path, image, model, version), UpdateImageRead::Ok);
  // The stored data must equal test::Exchanged of the payload, while targetCrc is taken over the
  // payload as given.
  EXPECT_EQ(image.data, test::Exchanged(kRawFirmware));
  EXPECT_EQ(image.targetCrc,
            Crc32(kRawFirmware.data(), static_cast<uint32_t>(kRawFirmware.size())));
}

TEST_F(UpdateImageTest, HexImageIsTheWholeWindow) {
  const std::string path = dir_.Write("fw.hex", Hex(0x4000, {1, 2}));
  FirmwareImage image;
  std::string model, version;
  ASSERT_EQ(ReadUpdateImage(path, image, model, version), UpdateImageRead::Ok);
  EXPECT_EQ(image.data.size(), kHexImageSize);
  // 0x10 + 2 bytes; byte 0x0F is written by no record and reads the erased fill.
  EXPECT_EQ(image.size, 0x12u);
  EXPECT_EQ(image.data[0x0F], 0xFF) << "erased fill for NVM type 0x4000";
}

TEST_F(UpdateImageTest, MissingFileIsUnusable) {
  FirmwareImage image;
  std::string model, version;
  for (const char* name : {"missing.bin", "missing.dfw", "missing.hex"}) {
    // A missing hex file fails as a HEX read, and every other kind as Unusable.
    const UpdateImageRead expected = std::string_view(name).ends_with("hex")
                                         ? UpdateImageRead::HexReadFailed
                                         : UpdateImageRead::Unusable;
    EXPECT_EQ(ReadUpdateImage(dir_.File(name), image, model, version), expected) << name;
  }
}

struct VersionCase {
  const char* name;
  std::string in;
  std::string out;
};

void PrintTo(const VersionCase& row, std::ostream* os) {
  *os << row.name;
}

// The rows drop leading zeros unless the next character is a dot. When exactly one dot remains, a
// second dot goes after the character that follows it, or at the end: 1.23 gives 1.2.3, 00.5 gives
// 0.5., and 1. gives 1... The dot goes after the whole two-byte UTF-8 é, not inside it.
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
