/*
 * Checks the device-free helpers that read HID report descriptors: whether reports carry a report
 * ID, which top-level application collections a descriptor declares, how a raw input report is
 * reshaped into the report-ID-first form, and how a node's descriptor is found in a sysfs class
 * directory. Each parametrized suite pairs a named case with its expected result and names the
 * generated tests after the case. Empty or cut-off descriptors are expected to give Unknown or no
 * collection list, except where a report ID was already seen before the cut. The sysfs suite
 * builds a small class tree on disk and removes it after each test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hid/linux/report_numbering.h"

namespace halvane {
namespace {

struct DescriptorCase {
  std::string name;
  std::vector<uint8_t> descriptor;
  ReportNumbering numbering;
};

class DescriptorTest : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(DescriptorTest, TellsWhetherReportsAreNumbered) {
  // Three outcomes are told apart: Numbered, Unnumbered, and Unknown for bytes that do not parse
  // to the end.
  EXPECT_EQ(ReportNumberingFromDescriptor(GetParam().descriptor), GetParam().numbering);
}

// The two collections of the maker's application firmware, written out as their report
// descriptors would be: the raw-HID one without report IDs, the vendor one with 0xB1/0xB2.
const std::vector<uint8_t> kRawHidDescriptor = {
    0x06, 0x60, 0xFF, 0x09, 0x61, 0xA1, 0x01,  // page, usage, coll.
    0x09, 0x62, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x95, 0x20, 0x75, 0x08, 0x81, 0x02,  // input
    0x09, 0x63, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x95, 0x20, 0x75, 0x08, 0x91, 0x02,  // output
    0xC0};
const std::vector<uint8_t> kVendorDescriptor = {
    0x06, 0x8C, 0x00, 0x09, 0x01, 0xA1, 0x01,                          // page, usage, coll.
    0x85, 0xB1, 0x09, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,  // report 0xB1
    0x95, 0x20, 0x81, 0x02,                                            // input
    0x85, 0xB2, 0x09, 0x01, 0x95, 0x20, 0x91, 0x02,                    // report 0xB2 output
    0xC0};

// The cut cases show the order of judgement: a Report ID item found before the bytes run out
// decides Numbered, while a cut with none seen yet gives Unknown.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, DescriptorTest,
    ::testing::Values(
        DescriptorCase{"RawHidCollection", kRawHidDescriptor, ReportNumbering::Unnumbered},
        DescriptorCase{"VendorCollection", kVendorDescriptor, ReportNumbering::Numbered},
        DescriptorCase{"ReportIdInTwoByteForm",
                       {0x06, 0x8C, 0x00, 0x86, 0xB1, 0x00},
                       ReportNumbering::Numbered},
        // 0x85 as the data of another item is not a Report ID item.
        DescriptorCase{"UsageValueLooksLikeReportId",
                       {0x09, 0x85, 0xA1, 0x01, 0xC0},
                       ReportNumbering::Unnumbered},
        DescriptorCase{"FourByteItemHidesReportIdByte",
                       {0x27, 0x85, 0x01, 0x00, 0x00, 0xC0},
                       ReportNumbering::Unnumbered},
        DescriptorCase{"LongItemDataIsSkipped",
                       {0xFE, 0x02, 0x10, 0x85, 0x01, 0x09, 0x01},
                       ReportNumbering::Unnumbered},
        DescriptorCase{"Empty", {}, ReportNumbering::Unknown},
        DescriptorCase{"CutInsideAnItem", {0x06, 0x60}, ReportNumbering::Unknown},
        DescriptorCase{"CutInsideALongItem", {0xFE, 0x05, 0x00, 0x01}, ReportNumbering::Unknown},
        DescriptorCase{"CutAfterAReportId", {0x85, 0x01, 0x06}, ReportNumbering::Numbered}),
    [](const ::testing::TestParamInfo<DescriptorCase>& info) { return info.param.name; });

// The collections the udev probe grants access by: the top-level application collections with
// their first usage, nested ones not, and nothing at all for bytes that are no descriptor.
struct CollectionsCase {
  std::string name;
  std::vector<uint8_t> descriptor;
  // std::nullopt means the bytes are no valid descriptor; an engaged but empty list means a valid
  // descriptor with no top-level application collection.
  std::optional<std::vector<std::pair<uint16_t, uint16_t>>> collections;
};

class CollectionsTest : public ::testing::TestWithParam<CollectionsCase> {};

TEST_P(CollectionsTest, ListsTheTopLevelApplicationCollections) {
  // The pairs are compared in order, so collections must come back in the order the descriptor
  // declares them.
  const std::optional<std::vector<HidUsage>> found = TopLevelCollections(GetParam().descriptor);
  ASSERT_EQ(found.has_value(), GetParam().collections.has_value());
  if (!found)
    return;
  std::vector<std::pair<uint16_t, uint16_t>> pairs;
  for (const HidUsage& usage : *found)
    pairs.emplace_back(usage.usagePage, usage.usage);
  EXPECT_EQ(pairs, *GetParam().collections);
}

// Concatenates descriptors so that one byte sequence holds several top-level collections one after
// another, as the KeysBesideVendor case needs.
std::vector<uint8_t> Joined(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A boot keyboard (page 1, usage 6) with a nested logical collection.
const std::vector<uint8_t> kKeyboardDescriptor = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01,
                                                  0x05, 0x07, 0x09, 0x01, 0xA1, 0x02, 0x95, 0x08,
                                                  0x75, 0x08, 0x81, 0x00, 0xC0, 0xC0};

// The last four cases expect nullopt for structural faults as well as truncation: an unclosed
// collection, an extra End Collection, and a Pop with nothing pushed.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, CollectionsTest,
    ::testing::Values(
        CollectionsCase{"Vendor", kVendorDescriptor, {{{0x008C, 0x01}}}},
        CollectionsCase{"RawHid", kRawHidDescriptor, {{{0xFF60, 0x61}}}},
        CollectionsCase{"KeysOnly", kKeyboardDescriptor, {{{0x0001, 0x06}}}},
        CollectionsCase{"KeysBesideVendor",
                        Joined({kKeyboardDescriptor, kVendorDescriptor}),
                        {{{0x0001, 0x06}, {0x008C, 0x01}}}},
        // A four-byte usage carries its own page; Push and Pop restore the page around it.
        CollectionsCase{"ExtendedUsageAndPushPop",
                        {0x05, 0x01, 0xA4, 0x06, 0x60, 0xFF, 0xB4, 0x0B, 0x61, 0x00,
                         0x60, 0xFF, 0xA1, 0x01, 0xC0, 0x09, 0x02, 0xA1, 0x01, 0xC0},
                        {{{0xFF60, 0x61}, {0x0001, 0x02}}}},
        // A physical collection at the top is no application.
        CollectionsCase{"NotAnApplication", {0x05, 0x01, 0x09, 0x01, 0xA1, 0x00, 0xC0}, {{}}},
        CollectionsCase{"Empty", {}, std::nullopt},
        CollectionsCase{"CutInsideAnItem", {0x06, 0x8C}, std::nullopt},
        CollectionsCase{"NeverClosed", {0x09, 0x01, 0xA1, 0x01}, std::nullopt},
        CollectionsCase{"ClosedTooOften", {0x09, 0x01, 0xA1, 0x01, 0xC0, 0xC0}, std::nullopt},
        CollectionsCase{"PopWithoutPush", {0xB4}, std::nullopt}),
    [](const ::testing::TestParamInfo<CollectionsCase>& info) { return info.param.name; });

struct NormalizeCase {
  std::string name;
  size_t rawSize;
  ReportNumbering numbering;
  // Set when the expected output starts with an added 0x00 report ID before the raw bytes, which
  // is how unnumbered reports are expected to be shaped.
  bool prefixed;  // the form starts with an added 0x00
};

class NormalizeTest : public ::testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeTest, GivesTheReportIdFirstForm) {
  const NormalizeCase& c = GetParam();
  std::vector<uint8_t> raw(c.rawSize);
  // Raw bytes count up from 0xB1 so each position is distinct and a shift by one byte shows; for
  // NumberedFull byte 0 is 0xB1, the report ID itself.
  std::iota(raw.begin(), raw.end(), uint8_t{0xB1});
  std::array<uint8_t, kReportSize> out;
  // Prefilling with 0xEE proves that every byte past the copied data is overwritten with zero,
  // since the expected array is zero-initialised.
  out.fill(0xEE);
  NormalizeInputReport(raw, c.numbering, out);

  std::array<uint8_t, kReportSize> expected{};
  const size_t first = c.prefixed ? 1 : 0;
  // Builds the expectation: for UnnumberedFull, expected[0] stays 0 and expected[1..32] take the
  // 32 raw bytes; copying stops at kReportSize, so the long cases check that extra raw bytes are
  // cut off.
  for (size_t i = first; i < kReportSize && i - first < raw.size(); ++i)
    expected[i] = raw[i - first];
  EXPECT_EQ(out, expected);
}

// With Unknown numbering the raw length decides the shape: 32 bytes are taken as unnumbered and
// get the prefix, 33 bytes are taken as numbered and are copied as they are.
INSTANTIATE_TEST_SUITE_P(
    Shapes, NormalizeTest,
    ::testing::Values(
        NormalizeCase{"NumberedFull", 33, ReportNumbering::Numbered, false},
        NormalizeCase{"UnnumberedFull", 32, ReportNumbering::Unnumbered, true},
        NormalizeCase{"UnnumberedLong", 64, ReportNumbering::Unnumbered, true},
        NormalizeCase{"NumberedLong", 65, ReportNumbering::Numbered, false},
        NormalizeCase{"NumberedShortIsPadded", 5, ReportNumbering::Numbered, false},
        NormalizeCase{"UnnumberedShortIsPadded", 1, ReportNumbering::Unnumbered, true},
        NormalizeCase{"UnknownShortTakenAsUnnumbered", 32, ReportNumbering::Unknown, true},
        NormalizeCase{"UnknownFullTakenAsNumbered", 33, ReportNumbering::Unknown, false}),
    [](const ::testing::TestParamInfo<NormalizeCase>& info) { return info.param.name; });

class SysfsDescriptorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs and separate tests from sharing one
    // directory.
    root_ = std::filesystem::temp_directory_path() /
            ("hidraw-class-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Lays out the tree the reader walks: <class dir>/hidraw3/device/report_descriptor, here a
    // plain directory rather than a symlink.
    std::filesystem::create_directories(root_ / "hidraw3" / "device");
    std::ofstream(root_ / "hidraw3" / "device" / "report_descriptor", std::ios::binary)
        .write(reinterpret_cast<const char*>(kVendorDescriptor.data()),
               static_cast<std::streamsize>(kVendorDescriptor.size()));
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::filesystem::path root_;
};

// The devnode's last path component picks the class entry; an absent node, an empty name and ".."
// must all give an empty result, so ".." is never followed to a parent directory.
TEST_F(SysfsDescriptorTest, ReadsTheNodesDescriptorByItsDevnode) {
  EXPECT_EQ(ReadReportDescriptor(root_.string(), "/dev/hidraw3"), kVendorDescriptor);
  EXPECT_THAT(ReadReportDescriptor(root_.string(), "/dev/hidraw4"), ::testing::IsEmpty());
  EXPECT_THAT(ReadReportDescriptor(root_.string(), "/dev/"), ::testing::IsEmpty());
  EXPECT_THAT(ReadReportDescriptor(root_.string(), "/dev/.."), ::testing::IsEmpty());
}

}  // namespace
}  // namespace halvane
