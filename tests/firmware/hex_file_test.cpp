/*
 * Tests for the Intel HEX loader, driven by tables of record text built with the test helpers.
 * ReadHexText places records into an image of kHexImageSize bytes in which every byte no record
 * wrote holds the caller's fill byte, and it reports a size. GetSectionInfo walks a type-length
 * list at the image's start to find the NVM type. LoadHexFile and LoadHexText pick the fill from
 * that type. LoadByReadingTwice rebuilds the load from ReadHexText and GetSectionInfo, and the
 * one-pass loader must match it in result, size and every byte.
 */
#include "firmware/hex_file.h"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "firmware_bytes.h"

namespace halvane {
namespace {

using test::Bytes;
using test::HexData;
using test::HexLinear;
using test::HexLines;
using test::HexRecord;
using test::HexSegment;
using test::kHexEnd;

// Lowercases every character, casting to unsigned char first because std::tolower is undefined for
// negative char values; it shows that lowercase hex digits parse.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// One run of bytes expected at an offset in the loaded image.
struct Placed {
  uint32_t offset;
  Bytes bytes;
};

// A row for ReadHexText: the record text, whether reading succeeds, and on success the expected
// size and placed runs. Failing rows leave size and placed at their defaults, which the test never
// reads.
struct HexCase {
  const char* name;
  std::string text;
  // Refused texts include records after a Ctrl-Z, short or non-hex record bodies and over-long
  // records; lines that do not start a record, blank lines, zero-count records and unused record
  // types pass without any checksum check.
  bool ok;
  uint32_t size = 0;
  std::vector<Placed> placed = {};  // everything else must still hold the fill byte
};

void PrintTo(const HexCase& row, std::ostream* os) {
  *os << row.name;
}

// The window is 0x20000 bytes. The rows expect linear upper halves 0x0800 and 4 to fold onto zero,
// while 2 and 3 land past the window. Segment values are multiplied by 16 and not folded: 0x1000
// places data at 0x10000, and 0x4000 falls at 0x40000, outside. After the first address record,
// records of the other kind are ignored even with a wrong checksum. Size is where the last record
// leaves the position, capped at the window: 4 bytes at 0x1230 give 0x1234, and a late
// HexLinear(1) gives 0x10000.
const HexCase kHexCases[] = {
    {"DataAtZero", HexLines({HexData(0, {1, 2, 3}), kHexEnd}), true, 3, {{0, {1, 2, 3}}}},
    {"LinearBaseFoldsToZero",
     HexLines({HexLinear(0x0800), HexData(0, {1, 2}), HexData(0x10, {3}), kHexEnd}),
     true,
     0x11,
     {{0, {1, 2}}, {0x10, {3}}}},
    {"LinearUpperFourFoldsToZero", HexLines({HexLinear(4), HexData(0, {9})}), true, 1, {{0, {9}}}},
    {"LinearUpperTwoLiesBeyondWindowUnchecked",
     HexLines({HexData(0x10, {7}), HexLinear(2), HexData(0, {1}, 0x55)}),
     true,
     0x20000,
     {{0x10, {7}}}},
    {"DataEndingAtWindowEnd",
     HexLines({HexLinear(1), HexData(0xFFF0, Bytes(16, 0xA5))}),
     true,
     0x20000,
     {{0x1FFF0, Bytes(16, 0xA5)}}},
    {"DataOneByteOverWindowEndSkipped",
     HexLines({HexLinear(1), HexData(0xFFF0, Bytes(17, 0xA5), 0x55)}), true, 0x1FFF0},
    {"SegmentRecordAfterLinearIgnored",
     HexLines({HexLinear(0), HexSegment(0x1000, 0x55), HexData(0, {5})}),
     true,
     1,
     {{0, {5}}}},
    {"LinearRecordAfterSegmentIgnored",
     HexLines({HexSegment(0), HexLinear(1, 0x55), HexData(0x10, {5})}),
     true,
     0x11,
     {{0x10, {5}}}},
    {"SegmentBaseNotFolded",
     HexLines({HexSegment(0x1000), HexData(0, {5})}),
     true,
     0x10001,
     {{0x10000, {5}}}},
    {"SegmentBeyondWindowCutsSize", HexLines({HexSegment(0x4000), HexData(0, {5})}), true, 0x20000},
    {"LateLinearRecordMovesSize",
     HexLines({HexData(0x100, {1}), HexLinear(1)}),
     true,
     0x10000,
     {{0x100, {1}}}},
    {"LateLinearRecordPastWindowCutsSize",
     HexLines({HexData(0, {1}), HexLinear(3)}),
     true,
     0x20000,
     {{0, {1}}}},
    {"DataAfterEndOfFilePlaced",
     HexLines({HexData(0, {1}), kHexEnd, HexData(4, {2})}),
     true,
     5,
     {{0, {1}}, {4, {2}}}},
    {"WrongChecksumAfterGoodRecords", HexLines({HexData(0, {1}), HexData(1, {2}, 1)}), false},
    {"WrongChecksumOnAddressRecord", HexLines({HexLinear(0, 1), HexData(0, {1})}), false},
    {"ZeroCountWithWrongChecksumIgnored",
     HexLines({HexData(0, {1}), HexData(0x50, {}, 9)}),
     true,
     1,
     {{0, {1}}}},
    {"UnusedTypesNotChecked",
     HexLines({HexRecord(3, 0, {0, 0, 0, 0}, 7), HexRecord(5, 0, {8, 0, 0, 0}, 7),
               HexRecord(1, 0, {}, 3), HexRecord(0x42, 0, {1}, 1)}),
     true, 0},
    {"BlankAndForeignLinesIgnored",
     HexLines({"", "; a comment", " " + HexData(0x20, {1}), HexData(0, {6}), "\t"}),
     true,
     1,
     {{0, {6}}}},
    {"LineWithoutRecordHeaderIgnored",
     HexLines({":1G00000001", ":0000", HexData(0, {6})}),
     true,
     1,
     {{0, {6}}}},
    {"SizeIsFinalPosition",
     HexLines({HexData(0x1230, {1, 2, 3, 4})}),
     true,
     0x1234,
     {{0x1230, {1, 2, 3, 4}}}},
    {"LaterRecordsOverwriteAndSetSize",
     HexLines({HexData(0x100, {1, 2, 3, 4}), HexData(0x103, {9, 8})}),
     true,
     0x105,
     {{0x100, {1, 2, 3, 9, 8}}}},
    // Where the last record leaves the position is the size; data a record wrote beyond it would
    // not be sent, so such a file is refused instead of flashed in part.
    {"LaterRecordEndsBeforeEarlierDataRefused",
     HexLines({HexData(0x100, {1, 2, 3, 4}), HexData(0x101, {9})}), false},
    {"RecordsOutOfAddressOrderRefused", HexLines({HexData(0x10, {1}), HexData(0, {2})}), false},
    {"LateAddressRecordMovesPositionBackRefused",
     HexLines({HexLinear(1), HexData(0, {1}), HexLinear(0)}), false},
    // The record over the window's end is skipped as ever, but the position it leaves cuts the
    // data before it.
    {"SkippedRecordLeavesPositionBelowDataRefused",
     HexLines({HexLinear(1), HexData(0xFFF0, Bytes(16, 7)), HexData(0xFFF8, Bytes(16, 1))}), false},
    {"LowerCaseDigitsAndCrLf",
     Lower(HexLinear(0x0800) + "\r\n" + HexData(0xABC, {0xDE, 0xAD}) + "\r\n"),
     true,
     0xABE,
     {{0xABC, {0xDE, 0xAD}}}},
    {"LoneCrEndsLine", HexData(0, {1}) + "\r" + HexData(1, {2}) + "\r", true, 2, {{0, {1, 2}}}},
    {"TextAfterRecordIgnored", HexData(0, {1}) + "  trailing words\n", true, 1, {{0, {1}}}},
    {"NoRecords", "", true, 0},
    {"NoFinalNewline", HexData(0, {1}), true, 1, {{0, {1}}}},
    {"CtrlZEndsText", HexData(0, {1}) + "\n\x1A\r\n \n", true, 1, {{0, {1}}}},
    {"ForeignTextAfterCtrlZIgnored", HexData(0, {1}) + "\n\x1A; end\n:\n", true, 1, {{0, {1}}}},
    // Text-mode readers stop at the Ctrl-Z and others do not: where the file ends is in doubt.
    {"RecordAfterCtrlZRefused", HexData(0, {1}) + "\n\x1A" + HexData(1, {2}) + "\n", false},
    {"RecordOnTheCtrlZLineRefused", HexData(0, {1}) + "\n\x1A" + HexData(1, {2}), false},
    {"ShortDataFails", ":0300000001020\n", false},
    {"MissingChecksumFails", ":03000000010203\n", false},
    {"NonHexDigitInDataFails", ":0200000001G2FB\n", false},
    {"ShortAddressRecordFails", ":0200000408\n", false},
    {"OverLongDataRecordFails", HexData(0, {1}) + std::string(600, '0') + "\n", false},
    {"OverLongUnusedRecordFails", ":00000001FF" + std::string(600, '0') + "\n", false},
};

// Runs each HexCase through ReadHexText.
class HexRead : public testing::TestWithParam<HexCase> {};

TEST_P(HexRead, PlacesDataAndSetsSize) {
  const HexCase& row = GetParam();
  // Each row runs with both fills, so an unwritten byte cannot pass by happening to equal the
  // fill.
  for (uint8_t fill : {0x00, 0xFF}) {
    SCOPED_TRACE(testing::Message() << "fill " << int{fill});
    std::vector<uint8_t> image;
    // Sentinel: a failing read must leave it unchanged.
    uint32_t size = 0xDEADBEEF;
    ASSERT_EQ(ReadHexText(row.text, fill, image, size), row.ok);
    ASSERT_EQ(image.size(), kHexImageSize) << "the image is the caller's even after a failure";
    if (!row.ok) {
      EXPECT_EQ(size, 0xDEADBEEFu) << "size is written only on success";
      continue;
    }
    EXPECT_EQ(size, row.size);
    // Starts from an all-fill image and copies each expected run in, so every other byte must
    // still read the fill.
    Bytes expected(kHexImageSize, fill);
    for (const Placed& p : row.placed)
      std::copy(p.bytes.begin(), p.bytes.end(), &expected[p.offset]);
    EXPECT_TRUE(image == expected) << "bytes placed elsewhere than expected";
  }
}

INSTANTIATE_TEST_SUITE_P(Records, HexRead, testing::ValuesIn(kHexCases),
                         [](const auto& info) { return std::string(info.param.name); });

// HexData(2, {7, 8}) ends at 2 + 2 = 4, which is the size; bytes 0, 1 and 4 hold the 0xFF fill.
// The same call on a missing file returns false.
TEST(HexFile, ReadsFromDiskAndFailsWithoutFile) {
  test::TempDir dir;
  const std::string path = dir.Write("fw.hex", HexLines({HexData(2, {7, 8})}));
  std::vector<uint8_t> image;
  uint32_t size = 0;
  ASSERT_TRUE(ReadHexFile(path, 0xFF, image, size));
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(Bytes(image.begin(), image.begin() + 5), (Bytes{0xFF, 0xFF, 7, 8, 0xFF}));
  EXPECT_FALSE(ReadHexFile(dir.File("missing.hex"), 0xFF, image, size));
}

// Builds a zeroed 0x110-byte image whose first entry is type 1 with a 16-bit little-endian length,
// so the next entry starts at 3 + length. For offset 0xFF the length is 0xFC, stored as 0xFC,
// 0x00; for 0x101 it is 0xFE. The entry from test::SectionInfo is copied to that offset, which
// needs offset of at least 3 and the entry to fit in 0x110 bytes.
Bytes ImageWithEntryAt(size_t offset, uint32_t nvmType) {
  // Entry of type 1 whose length moves the next entry to `offset`.
  Bytes image(0x110, 0);
  const size_t length = offset - 3;
  image[0] = 1;
  image[1] = static_cast<uint8_t>(length);
  image[2] = static_cast<uint8_t>(length >> 8);
  const Bytes entry = test::SectionInfo(nvmType);
  std::copy(entry.begin(), entry.end(), image.begin() + static_cast<ptrdiff_t>(offset));
  return image;
}

// A GetSectionInfo row: the image passed as it is, whether an NVM type is found, and which one.
struct SectionCase {
  const char* name;
  Bytes image;  // exactly as long as given
  bool found;
  uint32_t nvmType = 0;
};

void PrintTo(const SectionCase& row, std::ostream* os) {
  *os << row.name;
}

// As AfterOtherEntries shows, each entry is a type byte, a 16-bit little-endian length and that
// many value bytes. Type 0 ends the list, and type 2 holds the NVM type as 32-bit little-endian:
// 0x00, 0x30, 0, 0 gives 0x3000. An entry starting at 0xFF is found and one at 0x101 is not. An
// entry cut off by the image's end, in its length or in its value, counts as not found.
const SectionCase kSectionCases[] = {
    {"FirstEntry", test::SectionInfo(0x2C0), true, 0x2C0},
    {"AfterOtherEntries", {1, 2, 0, 'a', 'b', 3, 0, 0, 2, 4, 0, 0x00, 0x30, 0, 0}, true, 0x3000},
    {"EntryStartingAt255", ImageWithEntryAt(0xFF, 0x4000), true, 0x4000},
    {"EntryPushedPast255", ImageWithEntryAt(0x101, 0x4000), false},
    {"ListEndsFirst", {0, 2, 4, 0, 0xC0, 2, 0, 0}, false},
    {"ImageEndsInsideValue", {2, 4, 0, 0xC0, 2, 0}, false},
    {"ImageEndsInsideLength", {1, 5}, false},
    {"EmptyImage", {}, false},
};

class SectionInfoSearch : public testing::TestWithParam<SectionCase> {};

// The 0xDEADBEEF preset is compared only when a type is expected, so a miss may leave any value.
TEST_P(SectionInfoSearch, FindsNvmType) {
  const SectionCase& row = GetParam();
  uint32_t nvmType = 0xDEADBEEF;
  EXPECT_EQ(GetSectionInfo(row.image, nvmType), row.found);
  if (row.found) {
    EXPECT_EQ(nvmType, row.nvmType);
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, SectionInfoSearch, testing::ValuesIn(kSectionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A LoadHexFile row; gapByte and size are checked only when the result is Ok.
struct LoadCase {
  const char* name;
  std::string text;
  HexLoadResult result;
  uint8_t gapByte = 0;    // what a byte the file never wrote reads, on success
  // 0x101 is where HexWithNvmType's last record, one byte at 0x100, leaves the position.
  uint32_t size = 0x101;  // on success
};

void PrintTo(const LoadCase& row, std::ostream* os) {
  *os << row.name;
}

// Section information at 0 and one byte at 0x100, leaving 0x50 unwritten so that it shows the fill
// the NVM type chose.
std::string HexWithNvmType(uint32_t nvmType) {
  return HexLines({HexData(0, test::SectionInfo(nvmType)), HexData(0x100, {1})});
}

// Types 0x2C0 and 0x3C0 keep the 0x00 fill, while 0x2000, 0x3000 and 0x4000 get 0xFF; any other
// type is UnsupportedNvmType. Texts that ReadHexText would simply refuse, for data past the size
// or records after a Ctrl-Z, get their own results here instead of ReadFailed.
const LoadCase kLoadCases[] = {
    {"Type2C0ZeroFilled", HexWithNvmType(0x2C0), HexLoadResult::Ok, 0x00},
    {"Type3C0ZeroFilled", HexWithNvmType(0x3C0), HexLoadResult::Ok, 0x00},
    {"Type2000ErasedFill", HexWithNvmType(0x2000), HexLoadResult::Ok, 0xFF},
    {"Type3000ErasedFill", HexWithNvmType(0x3000), HexLoadResult::Ok, 0xFF},
    {"Type4000ErasedFill", HexWithNvmType(0x4000), HexLoadResult::Ok, 0xFF},
    {"UnknownType", HexWithNvmType(0x1000), HexLoadResult::UnsupportedNvmType},
    {"NoDataAtZero", HexLines({HexData(0x10, test::SectionInfo(0x2C0))}),
     HexLoadResult::NoSectionInfo},
    // The first entry's length lies in a gap. The section information is taken from the
    // 0x00-filled image, where it reads 0 and leads to the type-2 entry; read from the erased
    // fill it would be 0xFFFF and the search would fail.
    {"SectionLengthInGapReadsZero",
     HexLines({HexData(0, {1}), HexData(3, test::SectionInfo(0x2000)), HexData(0x100, {1})}),
     HexLoadResult::Ok, 0xFF},
    {"BadChecksum", HexLines({HexData(0, test::SectionInfo(0x2C0), 1)}), HexLoadResult::ReadFailed},
    // A post-build tool's patch at a low address, appended last: only the image up to the patch
    // would be sent, and both CRC checks would pass on that cut image.
    {"PatchRecordWrittenLast", HexWithNvmType(0x2000) + HexData(0x20, {0x5A}) + "\n",
     HexLoadResult::DataPastSize},
    {"SectionInfoWrittenLast",
     HexLines({HexData(0x100, {1}), HexData(0, test::SectionInfo(0x2C0))}),
     HexLoadResult::DataPastSize},
    {"RecordsBehindCtrlZ", HexWithNvmType(0x2C0) + "\x1A" + HexData(0x101, {2}) + "\n",
     HexLoadResult::RecordsAfterCtrlZ},
    {"CtrlZAtTheEnd", HexWithNvmType(0x2C0) + "\x1A", HexLoadResult::Ok, 0x00},
    // Records past the window are still passed over; the size the last one leaves covers all
    // the data.
    {"RecordBeyondWindowLast", HexWithNvmType(0x2C0) + HexLines({HexLinear(2), HexData(0, {3})}),
     HexLoadResult::Ok, 0x00, 0x20000},
};

class HexLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(HexLoad, ChoosesFillByNvmType) {
  const LoadCase& row = GetParam();
  test::TempDir dir;
  std::vector<uint8_t> image;
  uint32_t size = 0;
  ASSERT_EQ(LoadHexFile(dir.Write("fw.hex", row.text), image, size), row.result);
  if (row.result != HexLoadResult::Ok)
    return;
  ASSERT_EQ(image.size(), kHexImageSize);
  EXPECT_EQ(size, row.size);
  // No Ok row writes 0x50, so it reads the chosen fill; every Ok row puts 1 at 0x100.
  EXPECT_EQ(image[0x50], row.gapByte);
  EXPECT_EQ(image[0x100], 1);
}

INSTANTIATE_TEST_SUITE_P(Files, HexLoad, testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// LoadHexText parses once and sets the bytes no record wrote to 0xFF afterwards. It must give
// what reading the text twice gives: once filled with 0x00 for the section information, and
// once more with the fill the NVM type asks for.
HexLoadResult LoadByReadingTwice(std::string_view text, std::vector<uint8_t>& image,
                                 uint32_t& size) {
  // The first pass uses a 0x00 fill, and the section information is always read from this image,
  // so a length byte in a gap reads 0 and not 0xFF. Its size goes to a local, which leaves the
  // caller's size alone on failure.
  uint32_t zeroFilledSize = 0;
  if (!ReadHexText(text, 0x00, image, zeroFilledSize))
    return HexLoadResult::ReadFailed;
  uint32_t nvmType = 0;
  if (!GetSectionInfo(image, nvmType))
    return HexLoadResult::NoSectionInfo;
  // The same fill choice the kLoadCases rows expect.
  switch (nvmType) {
    case 0x2C0:
    case 0x3C0:
      // The zero-filled first pass already is the result.
      size = zeroFilledSize;
      return HexLoadResult::Ok;
    case 0x2000:
    case 0x3000:
    case 0x4000:
      // Re-reads into the same image with the 0xFF fill; size is written only if this pass
      // succeeds.
      return ReadHexText(text, 0xFF, image, size) ? HexLoadResult::Ok : HexLoadResult::ReadFailed;
    // Size is left as the caller gave it.
    default:
      return HexLoadResult::UnsupportedNvmType;
  }
}

// Records of random length at random places, many of them overlapping, with holes between. The
// last one ends at the window's end, so that the size covers them all.
std::string ScatteredRecords(uint32_t nvmType, uint32_t seed) {
  // The generator is seeded, so each row's text is the same on every run.
  std::mt19937 random(seed);
  std::string text = HexData(0, test::SectionInfo(nvmType)) + "\n";
  for (int i = 0; i < 200; ++i) {
    // An upper half of 0 or 1 keeps each record's base inside the window, though a record at a
    // high address under 1 can still run past 0x20000 and be skipped.
    text += HexLinear(static_cast<uint16_t>(random() % 2)) + "\n";
    const auto address = static_cast<uint16_t>(random());
    // Lengths run from 1 to 255, and seed + i varies the content of each record.
    text += HexData(address, test::RandomBytes(1 + random() % 255, seed + i)) + "\n";
  }
  // 0x10000 + 0xFFF0 + 16 = 0x20000, the window's end, so the final position is not below any
  // earlier data.
  text += HexLinear(1) + "\n" + HexData(0xFFF0, test::RandomBytes(16, seed)) + "\n";
  return text;
}

// A text on which LoadHexText must match LoadByReadingTwice.
struct OnePassCase {
  const char* name;
  std::string text;
};

void PrintTo(const OnePassCase& row, std::ostream* os) {
  *os << row.name;
}

// Section information naming type 0x2000, one that takes the 0xFF fill.
const Bytes kErased = test::SectionInfo(0x2000);

// The last byte, 0x1FFFF, is reached once as linear 1 with address 0xFFFF and once as segment
// 0x1FFF times 16 plus 0xF. Other rows write out of address order, fail on a checksum after
// earlier writes, or put the section length in a gap.
const OnePassCase kOnePassCases[] = {
    {"GapsAcrossMaskWords",
     HexLines({HexData(0, kErased), HexData(0x3C, Bytes(9, 0)), HexData(0x7F, {0}),
               HexData(0x100, Bytes(200, 0x11)), HexData(0x1FFF, {0x22})})},
    {"OverwritesInAnyOrder",
     HexLines({HexData(0x40, Bytes(64, 0x33)), HexData(0, kErased), HexData(0x20, Bytes(40, 0)),
               HexData(0x50, {0xFF, 0x00}), HexData(0x7E, {0x44, 0x55})})},
    {"RecordAtLastByte", HexLines({HexData(0, kErased), HexLinear(1), HexData(0xFFFF, {0})})},
    {"SegmentRecordAtLastByte",
     HexLines({HexData(0, kErased), HexSegment(0x1FFF), HexData(0xF, {0})})},
    {"SkippedRecordOverWindowEndLeavesFill",
     HexLines({HexData(0, kErased), HexLinear(1), HexData(0xFFF0, Bytes(17, 0))})},
    {"SectionLengthInGap",
     HexLines({HexData(0, {1}), HexData(3, test::SectionInfo(0x4000)), HexData(0x200, {0})})},
    {"ZeroFilledType", HexLines({HexData(0, test::SectionInfo(0x3C0)), HexData(0x80, {0})})},
    {"UnknownType", HexLines({HexData(0, test::SectionInfo(0x1234)), HexData(0x80, {0})})},
    {"FailsAfterWrites",
     HexLines({HexData(0, kErased), HexData(0x80, {0}), HexData(0x90, {0}, 1)})},
    {"ScatteredErased", ScatteredRecords(0x3000, 5)},
    {"ScatteredZeroFilled", ScatteredRecords(0x2C0, 6)},
};

class HexLoadOnePass : public testing::TestWithParam<OnePassCase> {};

// Both loaders start from 0xDEADBEEF, and size is compared even when the load fails, so
// LoadHexText must leave size untouched wherever the reference does.
TEST_P(HexLoadOnePass, MatchesReadingTwice) {
  const OnePassCase& row = GetParam();
  std::vector<uint8_t> expectedImage;
  uint32_t expectedSize = 0xDEADBEEF;
  const HexLoadResult expected = LoadByReadingTwice(row.text, expectedImage, expectedSize);
  std::vector<uint8_t> image;
  uint32_t size = 0xDEADBEEF;
  ASSERT_EQ(LoadHexText(row.text, image, size), expected);
  EXPECT_EQ(size, expectedSize);
  // Images are compared only on Ok; the message gives the first differing offset in hex.
  if (expected == HexLoadResult::Ok) {
    ASSERT_EQ(image.size(), expectedImage.size());
    const auto mismatch = std::mismatch(image.begin(), image.end(), expectedImage.begin());
    EXPECT_TRUE(mismatch.first == image.end())
        << "first differing byte at 0x" << std::hex << (mismatch.first - image.begin());
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, HexLoadOnePass, testing::ValuesIn(kOnePassCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HexLoad, MissingFileIsReadFailure) {
  test::TempDir dir;
  std::vector<uint8_t> image;
  uint32_t size = 0;
  EXPECT_EQ(LoadHexFile(dir.File("missing.hex"), image, size), HexLoadResult::ReadFailed);
}

// Data beyond the 128 KiB window stays out of the image, and the load says how much and where,
// by the file's own addresses.
TEST(HexLoad, CountsTheDataBeyondTheWindow) {
  using Range = HexOutsideWindow::Range;
  // Type 0x2000 section information, written at 0 ahead of each row's records so that every load
  // ends Ok.
  const Bytes table = test::SectionInfo(0x2000);
  std::string manyAreas;
  // Upper halves 2, 6, 10, ... fold beyond the window.
  for (size_t i = 0; i < HexOutsideWindow::kMaxRanges + 1; ++i)
    manyAreas += HexLinear(static_cast<uint16_t>(2 + 4 * i)) + "\n" + HexData(0x20, {1, 2}) + "\n";
  // The expected out-of-window report for each row: the total bytes, ranges as inclusive first and
  // last addresses in the file's own address space, and whether any ranges were dropped beyond
  // kMaxRanges.
  const struct {
    const char* name;
    std::string records;  // after the section information at 0
    uint64_t bytes;
    std::vector<Range> ranges;
    bool moreRanges = false;
  } rows[] = {
      {"NothingBeyond", HexLines({HexLinear(4), HexData(0x20, {9})}), 0, {}},
      {"OneAreaInTwoRecords",
       HexLines({HexLinear(2), HexData(0, Bytes(16, 1)), HexData(0x10, Bytes(16, 2))}),
       32,
       {{0x20000, 0x2001F}}},
      // A record that only reaches past the end is left out whole.
      {"ARecordAcrossTheEnd",
       HexLines({HexLinear(1), HexData(0xFFF8, Bytes(16, 3))}),
       16,
       {{0x1FFF8, 0x20007}}},
      {"OptionBytesHighUp",
       HexLines({HexLinear(0x1FFF), HexData(0x7800, Bytes(16, 4)), HexLinear(0x0800),
                 HexData(0x40, {5})}),
       16,
       {{0x1FFF7800, 0x1FFF780F}}},
      {"SegmentAddressing",
       HexLines({HexSegment(0x2000), HexData(4, {6, 7})}),
       2,
       {{0x20004, 0x20005}}},
      {"MoreAreasThanListed", manyAreas, 2 * (HexOutsideWindow::kMaxRanges + 1), {}, true},
  };
  // OneAreaInTwoRecords shows adjacent records joined: 0x20000 to 0x2000F and 0x20010 to 0x2001F
  // give one range. OptionBytesHighUp keeps 0x1FFF7800 unfolded, and SegmentAddressing gives
  // 0x2000 times 16 plus 4 = 0x20004.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> image;
    uint32_t size = 0;
    HexReadReport report;
    ASSERT_EQ(LoadHexText(HexLines({HexData(0, table)}) + row.records, image, size, &report),
              HexLoadResult::Ok);
    EXPECT_EQ(report.outside.bytes, row.bytes);
    EXPECT_EQ(report.outside.moreRanges, row.moreRanges);
    if (row.moreRanges) {
      // With kMaxRanges + 1 areas, the list stops at kMaxRanges while bytes still counts every
      // area, at 2 bytes each.
      EXPECT_EQ(report.outside.ranges.size(), HexOutsideWindow::kMaxRanges);
    } else {
      EXPECT_EQ(report.outside.ranges, row.ranges);
    }
  }
}

}  // namespace
}  // namespace halvane
