#include "firmware/file_fault.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "firmware/container.h"
#include "firmware/update_image.h"
#include "firmware_bytes.h"
#include "posix_features.h"
#include "temp_dir.h"

namespace halvane {
namespace {

using test::Bytes;
using test::BytesOf;
using test::Concat;
using test::HexData;
using test::HexLines;
using Kind = FileFault::Kind;

Bytes Container() {
  Bytes file;
  EXPECT_EQ(BuildContainerFile("HV-K75", "1.0.3", test::RandomBytes(64, 3), file),
            ContainerBuildResult::Ok);
  return file;
}

Bytes Changed(Bytes bytes, size_t at) {
  bytes.at(at) ^= 0x01;
  return bytes;
}

struct FaultCase {
  const char* name;
  std::string fileName;
  std::string text;  // the file's content when `bytes` is empty
  Bytes bytes;
  FileFault fault;
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

// Each file here fails to load as an update would read it, and the reason given with the
// result is the one the user has to act on.
class FileFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(FileFaultTest, NamesWhyTheFileGaveNoImage) {
  const FaultCase& c = GetParam();
  test::TempDir dir;
  const std::string path =
      c.bytes.empty() ? dir.Write(c.fileName, c.text) : dir.Write(c.fileName, c.bytes);
  FirmwareImage image;
  std::string model;
  std::string version;
  UpdateImageReport report;
  ASSERT_NE(ReadUpdateImage(path, image, model, version, &report), UpdateImageRead::Ok);
  EXPECT_EQ(report.fault, c.fault);
}

const Bytes kContainer = Container();

INSTANTIATE_TEST_SUITE_P(
    Files, FileFaultTest,
    testing::Values(
        FaultCase{"Empty", "fw.dfw", "", {}, {Kind::Empty, 0}},
        FaultCase{"ContainerCutInItsMagic",
                  "fw.dfw",
                  "",
                  test::Exchanged(BytesOf("df")),
                  {Kind::CutShort, 2}},
        FaultCase{"ContainerCutInItsHeader",
                  "fw.dfw",
                  "",
                  Bytes(kContainer.begin(), kContainer.begin() + 9),
                  {Kind::CutShort, 9}},
        FaultCase{"ContainerCutInItsPayload",
                  "fw.dfw",
                  "",
                  Bytes(kContainer.begin(), kContainer.end() - 1),
                  {Kind::CutShort, kContainer.size() - 1}},
        FaultCase{"ContainerWithBytesAfterThePayload",
                  "fw.dfw",
                  "",
                  Concat({kContainer, {0x00}}),
                  {Kind::LongerThanHeader, 0}},
        FaultCase{"ContainerWithAChangedHeader",
                  "fw.dfw",
                  "",
                  Changed(kContainer, 7),
                  {Kind::HeaderCheckFailed, 0}},
        FaultCase{"ContainerWithAChangedPayload",
                  "fw.dfw",
                  "",
                  Changed(kContainer, kContainer.size() - 1),
                  {Kind::PayloadCheckFailed, 0}},
        FaultCase{"RawImageNamedLikeAContainer",
                  "fw.dfw",
                  "",
                  test::RandomBytes(40, 5),
                  {Kind::NotContainer, 0}},
        FaultCase{"HexWithABadChecksumOnLineThree",
                  "fw.hex",
                  HexLines({HexData(0, test::SectionInfo(0x2C0)), "", HexData(0x10, {1, 2}, 1)}),
                  {},
                  {Kind::NotIntelHex, 3}},
        FaultCase{"HexOfPlainText", "fw.hex", "\nfirmware\n", {}, {Kind::NotIntelHex, 2}},
        // Lines that end in a lone CR are lines to the reader, and so to what it says.
        FaultCase{"HexWithCrLineEndsAndABadChecksumOnLineThree",
                  "fw.hex",
                  HexData(0, test::SectionInfo(0x2C0)) + "\r\r" + HexData(0x10, {1, 2}, 1) + "\r",
                  {},
                  {Kind::NotIntelHex, 3}},
        // Text behind a record's checksum is not looked at; what is missing is the table.
        FaultCase{"HexWithNotesAfterItsRecordsAndNoSectionInformation",
                  "fw.hex",
                  HexLines({HexData(0, BytesOf("\x01\x02\x03")) + " ; boot code"}),
                  {},
                  {Kind::NoSectionInfo, 0}},
        // What objcopy makes of a plain image: good records, no section table.
        FaultCase{"HexWithoutSectionInformation",
                  "fw.hex",
                  HexLines({HexData(0, BytesOf("\x01\x02\x03"))}),
                  {},
                  {Kind::NoSectionInfo, 0}},
        FaultCase{"HexOfAnUnknownMemory",
                  "fw.hex",
                  HexLines({HexData(0, test::SectionInfo(0x1000))}),
                  {},
                  {Kind::UnknownNvmType, 0x1000}}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Read as a raw image, text loads; it names no model, and the update then asks why: it is no
// firmware at all, which a real image (zero and control bytes throughout) never looks like.
TEST(FileFaultTest, ARawImageOfTextIsCalledText) {
  const std::string notes("Release notes\r\n\tHV-K75 1.0.3: faster \xc3\xa9"
                          "cho\r\n");
  EXPECT_TRUE(LooksLikeText(std::span(reinterpret_cast<const uint8_t*>(notes.data()), notes.size())));
  EXPECT_EQ(FileFaultLine("notes.txt", {Kind::TextNotFirmware, 0}),
            "notes.txt: is a text file, not a firmware image");
  EXPECT_FALSE(LooksLikeText(test::RandomBytes(40, 5)));
}

// Runs `read` on a FIFO that nobody writes to; true when it came back by itself. One that waits
// for a writer is released by writers that write nothing, so the test ends either way.
bool ReturnsWithoutAWriter(const std::string& fifo, const std::function<void()>& read) {
  auto done = std::async(std::launch::async, read);
  if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
    return true;
  while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    std::ofstream(fifo, std::ios::binary).close();
  return false;
}

// A pipe named like a firmware file would hold the worker in its open until something writes,
// and closing the window waits for the worker.
TEST(FileFaultTest, APipeIsRefusedWithoutWaitingForAWriter) {
  if (!test::FifosExist())
    GTEST_SKIP() << "this system has no FIFOs in its file system";
  for (const char* name : {"fw.bin", "fw.hex", "fw.dfw"}) {
    SCOPED_TRACE(name);
    test::TempDir dir;
    const std::string path = dir.File(name);
    ASSERT_TRUE(test::MakeFifo(path));
    UpdateImageRead read = UpdateImageRead::Ok;
    UpdateImageReport report;
    EXPECT_TRUE(ReturnsWithoutAWriter(path, [&] {
      FirmwareImage image;
      std::string model;
      std::string version;
      read = ReadUpdateImage(path, image, model, version, &report);
    }));
    EXPECT_NE(read, UpdateImageRead::Ok);
    EXPECT_EQ(report.fault, (FileFault{Kind::NotRegularFile, 0}));
  }
}

TEST(FileFaultLine, NamesTheFileAndWhereItWentWrong) {
  EXPECT_EQ(FileFaultLine("/tmp/fw.dfw", {Kind::CutShort, 120}),
            "/tmp/fw.dfw: is cut short at byte 120");
  EXPECT_EQ(FileFaultLine("a.hex", {Kind::NotIntelHex, 7}), "a.hex: is not Intel HEX (line 7)");
  EXPECT_EQ(FileFaultLine("a.hex", {Kind::UnknownNvmType, 0x1000}),
            "a.hex: names an unknown memory (NVM) type 0x1000; known are 0x2C0, 0x3C0, 0x2000, "
            "0x3000 and 0x4000");
}

}  // namespace
}  // namespace halvane
