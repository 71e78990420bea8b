/*
 * Tests reading, loading and writing the nibble-exchanged firmware container, plus the nibble
 * exchange itself. Each ContainerCase row holds a file in stored form with the expected parse and
 * load results. ParsesAndLoadsAsExpected runs each row through ParseContainerHeader on a buffer
 * and LoadContainerFile on a temporary file. Writer tests build files with BuildContainerFile,
 * compare them against known bytes, read them back and check which texts are refused. CRC values
 * are taken over the stored bytes or the restored bytes, depending on which check value is meant.
 */
#include "firmware/container.h"

#include <gtest/gtest.h>

#include "firmware_bytes.h"

namespace halvane {
namespace {

using test::Bytes;
using test::BytesOf;
using test::ContainerBytes;
using test::Exchanged;
using test::ValidContainer;

const Bytes kFirmware = test::RandomBytes(100, 1);
const Bytes kStoredFirmware = Exchanged(kFirmware);
// The transfer CRC is taken over the exchanged bytes as they lie in the file; the
// TransferCrcOverRestoredPayload row shows that a CRC over the restored bytes fails to load.
const uint32_t kStoredCrc = Crc32(kStoredFirmware.data(), 100);

// The OneByteLess and OneByteMore rows use this and WithExtraByte to show the file length must
// match the header exactly, in either direction.
Bytes WithoutLastByte(Bytes bytes) {
  bytes.pop_back();
  return bytes;
}

Bytes WithExtraByte(Bytes bytes) {
  bytes.push_back(0);
  return bytes;
}

// Rows in which only the first four fields are given leave the texts empty and the offsets zero;
// they are compared only when parses is true.
struct ContainerCase {
  const char* name;
  Bytes file;  // stored form
  bool parses;
  bool loads;
  // Checked when the header parses:
  std::string model = {};
  std::string version = {};
  // Offsets count from the file start, with a 4-byte Start and entries laid out as type, length,
  // value. KindTwo gives 4 + 6 + 6 + 6 (header CRC) = 22. LaterEntryReplacesEarlier gives
  // 4+5+6+3+5+6+6+2+6 = 43.
  uint32_t payloadOffset = 0;
  uint32_t payloadSize = 0;
};

// gtest prints a parameter through this, so failures show the row name rather than its bytes.
void PrintTo(const ContainerCase& row, std::ostream* os) {
  *os << row.name;
}

// In LaterEntryReplacesEarlier the empty type-1 text replaces "A", so model ends up "". In
// EntriesBehindHeaderCrcArePayload, bytes that look like an entry but come after the header CRC
// are counted as payload.
const ContainerCase kContainerCases[] = {
    {"WellFormed", ValidContainer("K87", "1.23", kFirmware).Stored(), true, true, "K87", "1.23", 39,
     100},
    {"NotExchanged", ValidContainer("K87", "1.23", kFirmware).Restored(), false, false},
    {"KindTwoParsesButDoesNotLoad",
     ContainerBytes()
         .Start("dfw", 2)
         .Number(3, kStoredCrc)
         .Number(5, 100)
         .HeaderCrc()
         .Raw(kFirmware)
         .Stored(),
     true, false, "", "", 22, 100},
    {"TransferCrcOverRestoredPayload",
     ContainerBytes()
         .Start()
         .Number(3, Crc32(kFirmware.data(), 100))
         .Number(5, 100)
         .HeaderCrc()
         .Raw(kFirmware)
         .Stored(),
     true, false, "", "", 22, 100},
    {"OneByteMore", WithExtraByte(ValidContainer("K", "1", kFirmware).Stored()), false, false},
    {"OneByteLess", WithoutLastByte(ValidContainer("K", "1", kFirmware).Stored()), false, false},
    // Without entries 3 and 5 the payload is empty and its CRC (0xFFFFFFFF) misses transferCrc 0.
    {"HeaderCrcFirst", ContainerBytes().Start().HeaderCrc().Stored(), true, false, "", "", 10, 0},
    {"EntriesBehindHeaderCrcArePayload",
     ContainerBytes()
         .Start()
         .Number(3, Crc32(Exchanged({2, 3, 'x', 'y', 'z', 0}).data(), 6))
         .Number(5, 6)
         .HeaderCrc()
         .Raw({2, 3, 'x', 'y', 'z', 0})
         .Stored(),
     true, true, "", "", 22, 6},
    {"LaterEntryReplacesEarlier",
     ContainerBytes()
         .Start()
         .Text(2, "0.1")
         .Number(5, 7)
         .Text(1, "A")
         .Text(2, "0.2")
         .Number(3, kStoredCrc)
         .Number(5, 100)
         .Text(1, "")
         .HeaderCrc()
         .Raw(kFirmware)
         .Stored(),
     true, true, "", "0.2", 43, 100},
    {"EmptyPayload",
     ContainerBytes().Start().Number(3, 0xFFFFFFFF).Number(5, 0).HeaderCrc().Stored(), true, true,
     "", "", 22, 0},
    {"Windows1252TextEndsAtZero",
     ContainerBytes()
         .Start()
         .Entry(1, {'K', 0x80, 0xE9})
         .Entry(2, {'1', '.', '0', 0, 'x'})
         .Number(3, kStoredCrc)
         .Number(5, 100)
         .HeaderCrc()
         .Raw(kFirmware)
         .Stored(),
     true, true, "K\u20AC\u00E9", "1.0", 34, 100},
    {"WrongHeaderCrc",
     ContainerBytes()
         .Start()
         .Number(3, kStoredCrc)
         .Number(5, 100)
         .Number(6, 0x01020304)
         .Raw(kFirmware)
         .Stored(),
     false, false},
    {"NoHeaderCrcEntry",
     ContainerBytes().Start().Number(3, kStoredCrc).Number(5, 100).Raw({0}).Raw(kFirmware).Stored(),
     false, false},
    {"TypeSevenEndsTheWalk", ContainerBytes().Start().Number(7, 0).HeaderCrc().Stored(), false,
     false},
    {"EntryValueRunsPastEnd", ContainerBytes().Start().Raw({1, 200, 'a', 'b', 'c'}).Stored(), false,
     false},
    {"LengthByteMissing", ContainerBytes().Start().Raw({1}).Stored(), false, false},
    {"OnlyMagicAndKind", ContainerBytes().Start().Stored(), false, false},
    {"ShorterThanMagic", Exchanged(BytesOf("df")), false, false},
    {"EmptyFile", {}, false, false},
    {"NumberEntryOfTwoBytes", ContainerBytes().Start().Entry(5, {0, 0}).HeaderCrc().Stored(), false,
     false},
    {"HeaderCrcEntryOfFiveBytes", ContainerBytes().Start().Raw({6, 5, 0, 0, 0, 0, 0}).Stored(),
     false, false},
};

class ContainerRead : public testing::TestWithParam<ContainerCase> {};

TEST_P(ContainerRead, ParsesAndLoadsAsExpected) {
  const ContainerCase& row = GetParam();

  // The buffer is a copy, so after parsing it can be checked against the untouched row.file.
  Bytes buffer = row.file;
  ContainerHeader header;
  EXPECT_EQ(ParseContainerHeader(buffer.data(), static_cast<uint32_t>(buffer.size()), header),
            row.parses);
  EXPECT_EQ(buffer, row.file) << "the buffer must be back in its stored form";
  if (row.parses) {
    EXPECT_EQ(header.model, row.model);
    EXPECT_EQ(header.version, row.version);
    EXPECT_EQ(header.payloadOffset, row.payloadOffset);
    EXPECT_EQ(header.payloadSize, row.payloadSize);
  }

  test::TempDir dir;
  ContainerHeader loaded;
  // Both outputs are given non-default values so the test can see what the loader overwrites on
  // success and what it clears on failure.
  Bytes payload = {0xAA};
  uint32_t payloadSize = 0xDEAD;
  EXPECT_EQ(LoadContainerFile(dir.Write("fw.dfw", row.file), loaded, payload, payloadSize),
            row.loads);
  if (row.loads) {
    EXPECT_EQ(payloadSize, row.payloadSize);
    // row.payloadOffset is the first payload byte, so the expected payload is the rest of the
    // stored file, not exchanged back.
    EXPECT_EQ(payload, Bytes(row.file.begin() + row.payloadOffset, row.file.end()))
        << "the payload leaves in its stored form";
    EXPECT_EQ(loaded.model, row.model);
    EXPECT_EQ(loaded.version, row.version);
  } else {
    EXPECT_TRUE(payload.empty()) << "no payload is handed on after a failure";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ContainerRead, testing::ValuesIn(kContainerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ContainerFile, PassesTheCheckValuesOn) {
  test::TempDir dir;
  // 0xCAFEF00D is a target CRC that matches nothing, so the assertion below shows the loader
  // passes it on without checking it.
  const std::string path =
      dir.Write("fw.dfw", ValidContainer("K", "1", kFirmware, 0xCAFEF00D).Stored());
  ContainerHeader header;
  Bytes payload;
  uint32_t payloadSize = 0;
  ASSERT_TRUE(LoadContainerFile(path, header, payload, payloadSize));
  EXPECT_EQ(header.kind, 1);
  EXPECT_EQ(header.transferCrc, kStoredCrc);
  EXPECT_EQ(header.targetCrc, 0xCAFEF00Du) << "passed on untested";
}

TEST(ContainerFile, RefusesWhatCannotBeRead) {
  test::TempDir dir;
  // A sparse file of 4 GiB costs no disk space; its length does not fit the 32-bit sizes.
  const std::string huge = dir.Sparse("huge.dfw", 0x100000000ULL);
  ASSERT_FALSE(huge.empty());

  // Every path here must fail: a file that does not exist, an empty file name under the directory,
  // and the oversized file.
  for (const std::string& path : {dir.File("missing.dfw"), dir.File(""), huge}) {
    ContainerHeader header;
    Bytes payload;
    uint32_t payloadSize = 0;
    EXPECT_FALSE(LoadContainerFile(path, header, payload, payloadSize)) << path;
  }
}

// The writer's output, byte for byte. Expected bytes computed independently with Python (zlib's
// crc32 complemented, struct.pack, nibbles exchanged by hand).
TEST(ContainerWriter, WritesKnownBytes) {
  Bytes file;
  ASSERT_EQ(BuildContainerFile("K1", "1.0", Bytes{0x12, 0x34, 0xAB}, file),
            ContainerBuildResult::Ok);
  const Bytes expected = {0x46, 0x66, 0x77, 0x10, 0x10, 0x20, 0xB4, 0x13, 0x20, 0x30,
                          0x13, 0xE2, 0x03, 0x50, 0x40, 0x30, 0x00, 0x00, 0x00, 0x30,
                          0x40, 0xE6, 0xC4, 0x1D, 0x9C, 0x40, 0x40, 0x46, 0x8D, 0x23,
                          0x5E, 0x60, 0x40, 0x0E, 0x44, 0xBB, 0x10, 0x21, 0x43, 0xBA};
  EXPECT_EQ(file, expected);
}

struct PackCase {
  const char* name;
  std::string model = {};
  std::string version = {};
  Bytes payload;
};

void PrintTo(const PackCase& row, std::ostream* os) {
  *os << row.name;
}

const PackCase kPackCases[] = {
    {"Ordinary", "K87 Pro", "1.2.3", test::RandomBytes(5000, 3)},
    {"EmptyTextsAndPayload", "", "", {}},
    {"Windows1252Letters", "Cl\u00E9 \u20AC", "v\u00B2", {0x00, 0xFF}},
    {"LongestTexts", std::string(255, 'm'), std::string(255, 'v'), {1}},
};

class ContainerPack : public testing::TestWithParam<PackCase> {};

TEST_P(ContainerPack, ReadsBackExactly) {
  const PackCase& row = GetParam();
  Bytes file;
  ASSERT_EQ(BuildContainerFile(row.model, row.version, row.payload, file),
            ContainerBuildResult::Ok);

  test::TempDir dir;
  ContainerHeader header;
  Bytes payload;
  uint32_t payloadSize = 0;
  ASSERT_TRUE(LoadContainerFile(dir.Write("fw.dfw", file), header, payload, payloadSize));
  EXPECT_EQ(header.kind, 1);
  EXPECT_EQ(header.model, row.model);
  EXPECT_EQ(header.version, row.version);
  EXPECT_EQ(payloadSize, row.payload.size());
  EXPECT_EQ(payload, Exchanged(row.payload));
  // The two CRCs cover different bytes. transferCrc covers the payload in its stored (exchanged)
  // form, and targetCrc covers the caller's original bytes.
  EXPECT_EQ(header.transferCrc, Crc32(payload.data(), payloadSize));
  EXPECT_EQ(header.targetCrc, Crc32(row.payload.data(), payloadSize))
      << "the device checks the firmware it has restored";
}

INSTANTIATE_TEST_SUITE_P(Payloads, ContainerPack, testing::ValuesIn(kPackCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An embedded NUL is refused because reading ends a text at its first zero byte, and Ω is refused
// because it has no Windows-1252 form, so neither would read back unchanged.
TEST(ContainerPack, RefusesTextsThatWouldNotReadBack) {
  const struct {
    std::string model;
    std::string version;
    ContainerBuildResult result;
  } rows[] = {
      {std::string(256, 'm'), "1", ContainerBuildResult::TextTooLong},
      {"K", std::string(128, '\xE9') /* invalid UTF-8 */,
       ContainerBuildResult::TextNotRepresentable},
      {"\u03A9", "1", ContainerBuildResult::TextNotRepresentable},
      {std::string("K\0X", 3), "1", ContainerBuildResult::TextNotRepresentable},
  };
  for (const auto& row : rows) {
    Bytes file = {0x55};
    EXPECT_EQ(BuildContainerFile(row.model, row.version, Bytes{1, 2}, file), row.result)
        << row.model.substr(0, 8);
    // Seeding the output with 0x55 shows that a refused build leaves the caller's vector untouched
    // instead of clearing or partly filling it.
    EXPECT_EQ(file, Bytes{0x55}) << "nothing is written on refusal";
  }
}

TEST(SwapNibbles, ExchangesHalvesAndRestores) {
  Bytes bytes = {0x12, 0xF0, 0xAA, 0x00};
  SwapNibbles(bytes.data(), 4);
  EXPECT_EQ(bytes, (Bytes{0x21, 0x0F, 0xAA, 0x00}));
  // The second call swaps the first three bytes back. 0xAA and 0x00 have equal halves, so those
  // two bytes stay the same after either swap.
  SwapNibbles(bytes.data(), 3);
  EXPECT_EQ(bytes, (Bytes{0x12, 0xF0, 0xAA, 0x00}));
}

}  // namespace
}  // namespace halvane
