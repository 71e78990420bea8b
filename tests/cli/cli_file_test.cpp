// inspect and pack: the firmware-file side of halvane-flash, run as a separate process.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "firmware/crc32.h"
#include "firmware_fixtures.h"
#include "flash_process.h"

namespace halvane::test {
namespace {

uint32_t Crc(const Bytes& bytes) {
  return Crc32(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::string Json(const std::string& kind, const Bytes& sent, uint32_t targetCrc, int updateMode,
                 const std::string& modelJson, const std::string& versionJson,
                 const std::string& notSent = ",\"notSentBytes\":0") {
  return "{\"kind\":\"" + kind + "\",\"size\":" + std::to_string(sent.size()) +
         ",\"transferCrc\":" + std::to_string(Crc(sent)) +
         ",\"targetCrc\":" + std::to_string(targetCrc) +
         ",\"updateMode\":" + std::to_string(updateMode) + ",\"model\":" + modelJson +
         ",\"version\":" + versionJson + notSent + "}\n";
}

// One firmware file of each kind: what inspect prints for it and the bytes an update sends.
struct InspectCase {
  std::string name;
  std::string fileName;
  Bytes file;
  std::string expectedJson;
  Bytes expectedImage;
};

// Test names show the row, not its bytes.
void PrintTo(const InspectCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<InspectCase> InspectCases() {
  std::vector<InspectCase> cases;
  {
    const Bytes firmware = ImageWithIdentity("IGNORED", "9.9.9", 40);
    const Bytes sent = Exchanged(firmware);
    // The header's strings win over an identity block in the payload; its version is shown
    // normalised.
    cases.push_back({"Container", "fw.DFW", ContainerFile("HV-K75", "1.23", firmware),
                     Json("container", sent, Crc(firmware), 1, "\"HV-K75\"", "\"1.2.3\""), sent});
  }
  {
    const Bytes image = HexImage(0x2C0, ImageWithIdentity("HV-K75", "1.0.3", 21));
    cases.push_back({"IntelHex",
                     "fw.hex",
                     {},
                     Json("hex", image, Crc(image), 0, "\"HV-K75\"", "\"1.0.3\""),
                     image});
    const std::string text = HexText(image);
    cases.back().file.assign(text.begin(), text.end());
  }
  {
    // Data of the file above the 128 KiB image stays out of it, and inspect says which.
    const Bytes image = HexImage(0x2C0, ImageWithIdentity("HV-K75", "1.0.3", 21));
    cases.push_back({"IntelHexWithDataBeyondTheImage",
                     "fw.hex",
                     {},
                     Json("hex", image, Crc(image), 0, "\"HV-K75\"", "\"1.0.3\"",
                          ",\"notSentBytes\":4,\"notSentRanges\":\"0x08020000-0x08020003\""),
                     image});
    const std::string text = HexLinear(0x0802) + "\n" + HexData(0, {1, 2, 3, 4}) + "\n" +
                             HexLinear(0x0800) + "\n" + HexText(image);
    cases.back().file.assign(text.begin(), text.end());
  }
  {
    const Bytes image = ImageWithIdentity("HV-K75", "1.0.3", 100);
    cases.push_back({"Raw", "fw.bin", image,
                     Json("raw", image, Crc(image), 0, "\"HV-K75\"", "\"1.0.3\""), image});
  }
  {
    const Bytes image = {1, 2, 3, 4, 5};
    cases.push_back({"RawWithoutIdentity", "firmware", image,
                     Json("raw", image, Crc(image), 0, "\"\"", "\"\""), image});
  }
  {
    // Texts from the file reach JSON escaped; a Windows-1252 byte arrives as UTF-8.
    const Bytes image = ImageWithIdentity("A\"B\\C\x01", "v\xE9", 3);
    cases.push_back({"EscapedTexts", "fw.bin", image,
                     Json("raw", image, Crc(image), 0, "\"A\\\"B\\\\C\\u0001\"", "\"v\xC3\xA9\""),
                     image});
  }
  return cases;
}

class InspectTest : public ::testing::TestWithParam<InspectCase> {};

TEST_P(InspectTest, PrintsTheImageAnUpdateWouldSend) {
  const InspectCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File(c.fileName);
  WriteFile(path, c.file);
  const std::string dump = dir.File("image.out");

  const FlashRun run = RunFlash({"inspect", "--json", "--dump-image", dump, path}, dir.Path());

  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, c.expectedJson);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadBytes(dump), c.expectedImage);
}

INSTANTIATE_TEST_SUITE_P(Kinds, InspectTest, ::testing::ValuesIn(InspectCases()),
                         [](const auto& info) { return info.param.name; });

// A file that cannot be prepared: the log lines an update would show, on stderr and in order,
// and nothing at all on stdout.
struct InspectFailureCase {
  std::string name;
  std::string fileName;
  std::string hexText;  // used when not empty
  Bytes file;
  std::vector<std::string> expectedErrors;
};

// Test names show the row, not its bytes.
void PrintTo(const InspectFailureCase& c, std::ostream* os) {
  *os << c.name;
}

// The model text's first byte changed: the header's check value no longer matches.
Bytes DamagedHeader(Bytes container) {
  container[6] ^= 0x10;
  return container;
}

std::vector<InspectFailureCase> InspectFailureCases() {
  const Bytes identity = ImageWithIdentity("HV-K75", "1.0.3", 20);
  const Bytes container = ContainerFile("HV-K75", "1.0.3", identity);
  return {
      {"HexUnknownNvmType",
       "fw.hex",
       HexText(HexImage(0x1000, identity)),
       {},
       {"Error:Unknown NVM type of hex file！", "Failed to open file！",
        "{path}: names an unknown memory (NVM) type 0x1000; known are 0x2C0, 0x3C0, 0x2000, "
        "0x3000 and 0x4000"}},
      {"HexBadChecksum",
       "fw.hex",
       HexText(HexImage(0x2C0, identity), 1),
       {},
       {"Error！Reading hex file failed!", "Failed to open file！",
        "{path}: is not Intel HEX (line 2)"}},
      {"HexOfRandomBytes",
       "fw.hex",
       "",
       {0x8F, 0x03, 0xE2, 0x7A, 0x00, 0x41},
       {"Error: Get section information failed!", "Failed to open file！",
        "{path}: is not Intel HEX (line 1)"}},
      {"HexWithoutSectionInfo",
       "fw.hex",
       HexText(identity),
       {},
       {"Error: Get section information failed!", "Failed to open file！",
        "{path}: has no section information: a HEX file for these devices must begin, at "
        "address 0, with the section table whose type-2 entry names the memory (NVM) type"}},
      {"ContainerWithWrongPayloadCrc",
       "fw.dfw",
       "",
       ContainerFile("HV-K75", "1.0.3", identity, PayloadCrc::Wrong),
       {"Failed to open file！",
        "{path}: payload check failed (the firmware inside the container is damaged)"}},
      {"ContainerWithDamagedHeader",
       "fw.dfw",
       "",
       DamagedHeader(ContainerFile("HV-K75", "1.0.3", identity)),
       {"Failed to open file！",
        "{path}: header check failed (the container's header is damaged)"}},
      {"ContainerCutShort",
       "fw.dfw",
       "",
       Bytes(container.begin(), container.end() - 5),
       {"Failed to open file！",
        "{path}: is cut short at byte " + std::to_string(container.size() - 5)}},
      {"EmptyFile", "fw.dfw", "", {}, {"Failed to open file！", "{path}: is empty"}},
      {"MissingFile", "missing.bin", "", {}, {"Failed to open file！", "{path}: not found"}},
      {"Directory",
       "folder.bin",
       "",
       {},
       {"Failed to open file！", "{path}: is a directory, not a file"}},
  };
}

class InspectFailureTest : public ::testing::TestWithParam<InspectFailureCase> {};

TEST_P(InspectFailureTest, ReportsOnStderrOnly) {
  const InspectFailureCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File(c.fileName);
  if (!c.hexText.empty()) {
    WriteFile(path, c.hexText);
  } else if (c.name == "Directory") {
    std::filesystem::create_directory(path);
  } else if (c.name != "MissingFile") {
    WriteFile(path, c.file);
  }
  // "{path}" in an expected line stands for the file's path.
  std::vector<std::string> expected = c.expectedErrors;
  for (std::string& line : expected) {
    if (const size_t at = line.find("{path}"); at != std::string::npos)
      line.replace(at, 6, path);
  }
  const std::string dump = dir.File("image.out");

  const FlashRun run = RunFlash({"inspect", "--json", "--dump-image", dump, path}, dir.Path());

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(LinesWithoutTimeStamps(run.err), expected);
  EXPECT_FALSE(std::filesystem::exists(PathFromUtf8(dump)));
}

INSTANTIATE_TEST_SUITE_P(Files, InspectFailureTest, ::testing::ValuesIn(InspectFailureCases()),
                         [](const auto& info) { return info.param.name; });

// pack writes what inspect reads back: the texts exactly, the firmware's bytes in the stored
// form, and the check values a bootloader verifies.
struct PackCase {
  std::string name;
  std::string model;
  std::string version;
  Bytes firmware;
  std::string modelJson;
  std::string versionJson;
};

// Test names show the row, not its bytes.
void PrintTo(const PackCase& c, std::ostream* os) {
  *os << c.name;
}

class PackRoundTripTest : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackRoundTripTest, InspectReadsBackWhatWentIn) {
  const PackCase& c = GetParam();
  TempDir dir;
  WriteFile(dir.File("in.bin"), c.firmware);
  const std::string container = dir.File("out.dfw");

  const FlashRun pack =
      RunFlash({"pack", "--model", c.model, "--version", c.version, dir.File("in.bin"), container},
               dir.Path());
  ASSERT_EQ(pack.status, 0) << pack.err;

  const std::string dump = dir.File("image.out");
  const FlashRun inspect =
      RunFlash({"inspect", "--json", "--dump-image", dump, container}, dir.Path());
  ASSERT_EQ(inspect.status, 0) << inspect.err;
  const Bytes sent = Exchanged(c.firmware);
  EXPECT_EQ(inspect.out, Json("container", sent, Crc(c.firmware), 1, c.modelJson, c.versionJson));
  EXPECT_EQ(ReadBytes(dump), sent);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PackRoundTripTest,
    ::testing::Values(PackCase{"Plain", "HV-K75", "1.0.3",
                               ImageWithIdentity("HV-K75", "1.0.3", 300), "\"HV-K75\"",
                               "\"1.0.3\""},
                      PackCase{"QuotesAndLatin1",
                               "K\"75\\ \xC3\x9C",
                               "2.0.0",
                               {0x00, 0xFF, 0x0F, 0xF0},
                               "\"K\\\"75\\\\ \xC3\x9C\"",
                               "\"2.0.0\""},
                      PackCase{"EmptyFirmware", "HV-K75", "1.0.0", {}, "\"HV-K75\"", "\"1.0.0\""}),
    [](const auto& info) { return info.param.name; });

// Names in several scripts at once, which no ANSI code page holds: they must reach the tool
// (arguments), the files (reading, the replacing write) and the output whole.
TEST(FilePathTest, NamesOutsideAnyCodePageWorkThroughout) {
  TempDir dir;
  const Bytes firmware = ImageWithIdentity("HV-K75", "1.0.3", 50);
  const std::string input = dir.Write("Prošivka ключ 固件.bin", firmware);
  const std::string container = dir.File("Mise à jour 更新.dfw");

  const FlashRun pack =
      RunFlash({"pack", "--model", "HV-K75", "--version", "1.0.3", input, container}, dir.Path());
  ASSERT_EQ(pack.status, 0) << pack.err;
  EXPECT_EQ(pack.out.rfind("Wrote " + container + ": ", 0), 0u) << pack.out;

  const std::string dump = dir.File("Образ 映像.out");
  const FlashRun inspect = RunFlash({"inspect", "--dump-image", dump, container}, dir.Path());
  ASSERT_EQ(inspect.status, 0) << inspect.err;
  EXPECT_EQ(inspect.out.rfind("File:          " + container + "\n", 0), 0u) << inspect.out;
  EXPECT_EQ(ReadBytes(dump), Exchanged(firmware));
}

// The keyboard reports its identity block's version after an update; a container that says
// another, or an image without one, is packed but warned about.
TEST(PackTest, WarnsWhenTheImageWillNotReportTheContainersVersion) {
  TempDir dir;
  const std::string text = "HV-K75 1.0.3 release notes\n";
  const struct {
    std::string name;
    Bytes firmware;
    std::string warning;  // part of stderr; empty: stderr stays empty
  } rows[] = {
      {"Same", ImageWithIdentity("HV-K75", "1.0.3", 100), ""},
      {"Other", ImageWithIdentity("HV-K75", "1.0.4", 100),
       "warning: --version is \"1.0.3\" but the image's identity block says \"1.0.4\""},
      {"None", Bytes{0x00, 0x12, 0xFF, 0x7F, 0x00}, "has no identity block"},
      {"Text", Bytes(text.begin(), text.end()), "is a text file, not a firmware image"},
  };
  for (const auto& row : rows) {
    WriteFile(dir.File("in.bin"), row.firmware);
    const FlashRun run = RunFlash(
        {"pack", "--model", "HV-K75", "--version", "1.0.3", dir.File("in.bin"), dir.File("o.dfw")},
        dir.Path());
    EXPECT_EQ(run.status, 0) << row.name << run.err;
    EXPECT_NE(run.out.find("Wrote "), std::string::npos) << row.name;
    if (row.warning.empty()) {
      EXPECT_EQ(run.err, "") << row.name;
    } else {
      EXPECT_NE(run.err.find(row.warning), std::string::npos) << row.name << ": " << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << row.name << run.err;
    }
  }
}

TEST(PackTest, RefusesTextsAContainerCannotHold) {
  TempDir dir;
  WriteFile(dir.File("in.bin"), Bytes{1, 2, 3});
  const struct {
    std::string model;
    std::string version;
  } rows[] = {
      {std::string(256, 'M'), "1.0.0"},        // longer than a header entry
      {"HV-K75", "\xE2\x82\xAC\xE4\xB8\x80"},  // U+4E00 has no Windows-1252 byte
  };
  for (const auto& row : rows) {
    const FlashRun run = RunFlash({"pack", "--model", row.model, "--version", row.version,
                                   dir.File("in.bin"), dir.File("out.dfw")},
                                  dir.Path());
    EXPECT_EQ(run.status, 2) << row.model << " / " << row.version;
    EXPECT_FALSE(std::filesystem::exists(PathFromUtf8(dir.File("out.dfw"))));
  }
}

}  // namespace
}  // namespace halvane::test
