/*
 * Folds hidapi's enumeration, one entry per top-level collection, into one interface per hidraw
 * path, using a path-to-index map to find the interface an entry belongs to.
 */
#include "hid/linux/hidraw_interfaces.h"

#include <algorithm>
#include <map>

#include "base/wide_text.h"

namespace halvane {

std::vector<HidrawInterface> MergeCollections(const hid_device_info* list) {
  std::vector<HidrawInterface> interfaces;
  std::map<std::string, size_t> indexByPath;
  for (const hid_device_info* info = list; info != nullptr; info = info->next) {
    if (info->path == nullptr || info->path[0] == '\0')
      continue;
    // Emplace keeps the stored index for a path seen before; a new path gets the index its
    // interface is about to take.
    auto [it, inserted] = indexByPath.emplace(info->path, interfaces.size());
    if (inserted) {
      interfaces.push_back(
          HidrawInterface{info->path, {info->vendor_id, info->product_id, {}, {}}});
      // hidapi reads it from the same place (the HID device's uevent or its USB device) when
      // asked through an opened handle.
      if (info->product_string != nullptr)
        interfaces.back().description.productString = WideToUtf8(info->product_string);
    }
    std::vector<HidUsage>& collections = interfaces[it->second].description.collections;
    const HidUsage usage{info->usage_page, info->usage};
    // Only a pair matching in both usage page and usage counts as known.
    const bool known = std::any_of(collections.begin(), collections.end(), [&](const HidUsage& u) {
      return u.usagePage == usage.usagePage && u.usage == usage.usage;
    });
    if (!known)
      collections.push_back(usage);
  }
  return interfaces;
}

}  // namespace halvane
