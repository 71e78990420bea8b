/*
 * Checks CompareVersions against a table. Fields compare as integers from left to right. Missing
 * trailing fields, a trailing dot and leading zeros count as equal. Empty, non-numeric,
 * empty-field or oversized input gives nullopt instead of an ordering.
 */
#include "firmware/version_order.h"

#include <gtest/gtest.h>

namespace halvane {
namespace {

TEST(CompareVersions, OrdersNumberByNumber) {
  const struct {
    const char* a;
    const char* b;
    std::optional<std::strong_ordering> order;
  } rows[] = {
      {"1.0.3", "1.0.4", std::strong_ordering::less},
      {"1.0.10", "1.0.9", std::strong_ordering::greater},  // numbers, not characters
      {"2.0", "1.9.9", std::strong_ordering::greater},
      {"1.2", "1.2.0", std::strong_ordering::equal},
      {"0.9.", "0.9", std::strong_ordering::equal},  // a normalised container version
      {"01.5", "1.5", std::strong_ordering::equal},
      {"1.0.3", "", std::nullopt},
      {"1.0.3b", "1.0.3", std::nullopt},
      {"..", "1", std::nullopt},
      {"99999999999.0", "1", std::nullopt},  // too large to be a version
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
    // Comparing the optionals also fails when a comparable pair comes back as nullopt, or a
    // malformed one comes back with an ordering.
    EXPECT_EQ(CompareVersions(row.a, row.b), row.order);
  }
}

}  // namespace
}  // namespace halvane
