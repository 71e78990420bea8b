/*
 * Table-driven check of MatchDescription, which takes a node's vendor, product and collections and
 * gives the fitting mode with the collection that decided it, or nothing. Rows with exactly one
 * collection are also run through MatchInterface, so the two lookups cannot drift apart. The
 * multi-collection rows show that the order of the matching rules, not the order of the node's
 * collections, picks the result.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hid/hid_manager.h"

namespace halvane {
namespace {

// These are usage page and usage pairs: the Raw HID pair, a vendor collection, and a keyboard
// collection that no row accepts.
constexpr HidUsage kRawHid{0xFF60, 0x61};
constexpr HidUsage kVendor{0x008C, 0x01};
constexpr HidUsage kKeyboard{0x0001, 0x06};

struct MatchCase {
  std::string name;
  uint16_t vendorId;
  uint16_t productId;
  std::vector<HidUsage> collections;
  std::optional<HidDeviceMode> mode;  // nullopt: not added
  HidUsage matched{};                 // the collection that decided, when matched
};

class MatchDescriptionTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchDescriptionTest, GivesTheModeOfTheFirstFittingRow) {
  const MatchCase& c = GetParam();
  // The description's fourth field is left empty in every row.
  const std::optional<HidMatch> match =
      MatchDescription(HidDescription{c.vendorId, c.productId, c.collections, {}});
  // The assertion stops the test here when presence differs, so the dereferences of match and
  // c.mode below never touch an empty optional.
  ASSERT_EQ(match.has_value(), c.mode.has_value());
  // With one collection the single-collection lookup must agree.
  if (c.collections.size() == 1) {
    EXPECT_EQ(MatchInterface(c.vendorId, c.productId, c.collections[0]), c.mode);
  }
  if (!match)
    return;
  // c.matched keeps its {0, 0} default in rejecting rows, but those rows have already returned, so
  // it is read only for matches.
  EXPECT_EQ(match->mode, *c.mode);
  EXPECT_EQ(match->usage.usagePage, c.matched.usagePage);
  EXPECT_EQ(match->usage.usage, c.matched.usage);
}

// As the table reads, vendor 0x2B71 takes the Raw HID pair with any product, and the vendor
// collection as Bootloader with product 0xD000 and as Vendor otherwise. Vendor 0x2A6F takes only
// the vendor collection with product 0xD000. Other usages on the same pages, other vendors and
// empty collection lists match nothing. The lambda turns each row's name into its test name, so
// names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Table, MatchDescriptionTest,
    ::testing::Values(
        MatchCase{"RawHidAnyProduct", 0x2B71, 0x1234, {kRawHid}, HidDeviceMode::RawHid, kRawHid},
        MatchCase{"RawHidEvenWithBootloaderProduct",
                  0x2B71,
                  0xD000,
                  {kRawHid},
                  HidDeviceMode::RawHid,
                  kRawHid},
        MatchCase{"RawHidPageOtherUsage", 0x2B71, 0x1234, {{0xFF60, 0x62}}, std::nullopt},
        MatchCase{"RawHidPageUsageZero", 0x2B71, 0x1234, {{0xFF60, 0x00}}, std::nullopt},
        MatchCase{"VendorCollectionBootloader",
                  0x2B71,
                  0xD000,
                  {kVendor},
                  HidDeviceMode::Bootloader,
                  kVendor},
        MatchCase{"VendorCollectionApplication",
                  0x2B71,
                  0x1234,
                  {kVendor},
                  HidDeviceMode::Vendor,
                  kVendor},
        MatchCase{"SecondVendorBootloader",
                  0x2A6F,
                  0xD000,
                  {kVendor},
                  HidDeviceMode::Bootloader,
                  kVendor},
        MatchCase{"SecondVendorRawHidRejected", 0x2A6F, 0xD000, {kRawHid}, std::nullopt},
        MatchCase{"SecondVendorApplicationRejected", 0x2A6F, 0x1234, {kVendor}, std::nullopt},
        MatchCase{"OtherVendor", 0x046D, 0xD000, {kVendor}, std::nullopt},
        MatchCase{"VendorPageOtherUsage", 0x2B71, 0x1234, {{0x008C, 0x02}}, std::nullopt},
        MatchCase{"NoCollections", 0x2B71, 0x1234, {}, std::nullopt},
        // Row order decides, not the order of the node's collections.
        MatchCase{"RawHidRowBeatsEarlierVendorCollection",
                  0x2B71,
                  0x1234,
                  {kVendor, kRawHid},
                  HidDeviceMode::RawHid,
                  kRawHid},
        MatchCase{"KeyboardThenVendorCollection",
                  0x2B71,
                  0x1234,
                  {kKeyboard, kVendor},
                  HidDeviceMode::Vendor,
                  kVendor},
        MatchCase{"BootloaderBehindKeyboardCollection",
                  0x2A6F,
                  0xD000,
                  {kKeyboard, kVendor},
                  HidDeviceMode::Bootloader,
                  kVendor},
        MatchCase{"SeveralCollectionsNoneFits",
                  0x2B71,
                  0x1234,
                  {kKeyboard, {0xFF60, 0x62}},
                  std::nullopt}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return info.param.name; });

}  // namespace
}  // namespace halvane
