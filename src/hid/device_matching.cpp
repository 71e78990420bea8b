/*
 * Classifies a HID interface against a fixed table of vendor ID, collection usage and product-ID
 * rule. The first row that fits gives the mode. MatchInterface tests a single collection.
 * MatchDescription tries each row against every collection of an interface, so the table's row
 * order outranks the order of the collections.
 */
#include <array>
#include <optional>

#include "hid/hid_manager.h"

namespace halvane {

namespace {

constexpr uint16_t kVendorHalvane = 0x2B71;
constexpr uint16_t kVendorBootloaderOnly = 0x2A6F;
// The product rule of both bootloader rows tests against this ID, whichever vendor it is paired
// with.
constexpr uint16_t kBootloaderProductId = 0xD000;
constexpr HidUsage kRawHidUsage{0xFF60, 0x61};
constexpr HidUsage kVendorUsage{0x008C, 0x01};

enum class ProductRule { Any, Bootloader, NotBootloader };

// One table row. An interface fits when the vendor ID matches, the usage page and usage both
// match, and the product ID passes `product`.
struct MatchRow {
  uint16_t vendorId;
  HidUsage usage;
  ProductRule product;
  HidDeviceMode mode;
};

// Order matters: the raw-HID row comes first, and a vendor collection of the bootloader's
// product ID must be taken as the bootloader before the catch-all vendor row sees it.
constexpr std::array<MatchRow, 4> kMatchTable{{
    {kVendorHalvane, kRawHidUsage, ProductRule::Any, HidDeviceMode::RawHid},
    {kVendorHalvane, kVendorUsage, ProductRule::Bootloader, HidDeviceMode::Bootloader},
    {kVendorHalvane, kVendorUsage, ProductRule::NotBootloader, HidDeviceMode::Vendor},
    {kVendorBootloaderOnly, kVendorUsage, ProductRule::Bootloader, HidDeviceMode::Bootloader},
}};

bool ProductFits(ProductRule rule, uint16_t productId) {
  switch (rule) {
    case ProductRule::Any:
      return true;
    case ProductRule::Bootloader:
      return productId == kBootloaderProductId;
    case ProductRule::NotBootloader:
      return productId != kBootloaderProductId;
  }
  // Reached only for a rule value outside the enum, which then fits nothing.
  return false;
}

bool RowFits(const MatchRow& row, uint16_t vendorId, uint16_t productId, HidUsage usage) {
  return row.vendorId == vendorId && row.usage.usagePage == usage.usagePage &&
         row.usage.usage == usage.usage && ProductFits(row.product, productId);
}

}  // namespace

std::optional<HidDeviceMode> MatchInterface(uint16_t vendorId, uint16_t productId, HidUsage usage) {
  for (const MatchRow& row : kMatchTable) {
    if (RowFits(row, vendorId, productId, usage))
      return row.mode;
  }
  return std::nullopt;
}

// Rows form the outer loop. An interface that carries both the raw-HID and the vendor collection
// is therefore RawHid, and it reports the raw-HID usage even when that collection is listed
// second.
std::optional<HidMatch> MatchDescription(const HidDescription& description) {
  for (const MatchRow& row : kMatchTable) {
    for (const HidUsage& usage : description.collections) {
      if (RowFits(row, description.vendorId, description.productId, usage)) {
        return HidMatch{row.mode, usage};
      }
    }
  }
  return std::nullopt;
}

}  // namespace halvane
