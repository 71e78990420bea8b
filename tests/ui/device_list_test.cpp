#include "ui/device_list.h"

#include <gtest/gtest.h>

namespace halvane {
namespace {

TEST(DeviceListOrder, IgnoresLetterCaseAndKeepsEqualTextsInArrivalOrder) {
  std::vector<DeviceListItem> items = {
      {"b", 1}, {"A", 2}, {"a", 3}, {"", 4}, {"B", 5}, {"a-", 6}, {"[", 7},
  };
  SortDeviceItems(items);

  std::vector<uintptr_t> keys;
  for (const DeviceListItem& item : items)
    keys.push_back(item.handleKey);
  // Punctuation between 'Z' and 'a' goes before the letters, as a list control sorts it; folding
  // to upper case instead would put "[" last.
  EXPECT_EQ(keys, (std::vector<uintptr_t>{4, 7, 2, 3, 6, 1, 5}));
}

}  // namespace
}  // namespace halvane
