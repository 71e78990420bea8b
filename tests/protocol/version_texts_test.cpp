// The device's version field and the container's version text are shown by two different
// rules; these rows pin where they part, so that neither is "fixed" to match the other.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "firmware/update_image.h"
#include "protocol/device_commands.h"

namespace halvane {
namespace {

struct VersionTextCase {
  const char* name;
  std::string text;
  std::string fromDevice;
  std::string fromContainer;
};

const VersionTextCase kVersionTextCases[] = {
    {"SameForAPlainVersion", "1.23", "1.2.3", "1.2.3"},
    {"SameForAFewZeros", "0001.23", "1.2.3", "1.2.3"},
    // The device loses at most ten zeros, the container every one.
    {"MoreThanTenZeros", "000000000001.0", "01.0.", "1.0."},
    // A text ending in its only dot: the device shows it as it came.
    {"DotAtTheEnd", "1.", "1.", "1.."},
};

class VersionTexts : public testing::TestWithParam<VersionTextCase> {};

TEST_P(VersionTexts, DeviceAndContainerRules) {
  const VersionTextCase& row = GetParam();
  std::array<uint8_t, kDeviceVersionSize> field{};
  ASSERT_LE(row.text.size(), field.size());
  std::copy(row.text.begin(), row.text.end(), field.begin());
  EXPECT_EQ(FormatDeviceVersion(field), row.fromDevice);

  std::string container = row.text;
  NormalizeVersion(container);
  EXPECT_EQ(container, row.fromContainer);
}

INSTANTIATE_TEST_SUITE_P(Texts, VersionTexts, testing::ValuesIn(kVersionTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvane
