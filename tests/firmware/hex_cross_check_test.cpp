// HEX files written by tools nobody here wrote must load to the bytes those tools were given.
#include <algorithm>

#include <gtest/gtest.h>

#include "firmware/hex_file.h"
#include "firmware_bytes.h"

namespace halvane {
namespace {

using test::Bytes;

struct ToolCase {
  const char* name;
  const char* tool;
  std::string arguments;  // {in} and {out} are replaced by the file paths
  uint32_t binaryLength;
  uint32_t placedLength;  // bytes of the binary expected at offset 0
  uint32_t size;
};

void PrintTo(const ToolCase& row, std::ostream* os) {
  *os << row.name;
}

const ToolCase kToolCases[] = {
    {"ObjcopySmall", "objcopy", "-I binary -O ihex {in} {out}", 1000, 1000, 1000},
    // Below 1 MiB objcopy writes extended segment records.
    {"ObjcopyWholeWindow", "objcopy", "-I binary -O ihex {in} {out}", 0x20000, 0x20000, 0x20000},
    {"ObjcopyLinkedHigh", "objcopy", "-I binary -O ihex --change-addresses 0x08000000 {in} {out}",
     0x18000, 0x18000, 0x18000},
    {"SrecCatWholeWindow", "srec_cat", "{in} -binary -o {out} -intel", 0x20000, 0x20000, 0x20000},
    {"SrecCatLinkedHigh", "srec_cat", "{in} -binary -offset 0x08040000 -o {out} -intel", 0x1F001,
     0x1F001, 0x1F001},
    {"SrecCatSegmented", "srec_cat", "{in} -binary -o {out} -intel --address-length=3", 0x1F000,
     0x1F000, 0x1F000},
    // Where our rules differ on purpose. Segment addresses are not folded: firmware that the
    // tool placed at 0x40000 lies outside the window, and the size is cut to the window.
    {"ObjcopySegmentAt0x40000", "objcopy",
     "-I binary -O ihex --change-addresses 0x40000 {in} {out}", 1000, 0, 0x20000},
    // Data past the window is skipped; the window itself is kept whole.
    {"SrecCatPastWindow", "srec_cat", "{in} -binary -o {out} -intel", 0x30000, 0x20000, 0x20000},
};

std::string Substitute(std::string text, const std::string& in, const std::string& out) {
  text.replace(text.find("{in}"), 4, in);
  text.replace(text.find("{out}"), 5, out);
  return text;
}

class HexCrossCheck : public testing::TestWithParam<ToolCase> {};

TEST_P(HexCrossCheck, LoadsTheToolsInput) {
  const ToolCase& row = GetParam();
  if (!test::HaveTool(row.tool))
    GTEST_SKIP() << row.tool << " not available";
  test::TempDir dir;
  const Bytes binary = test::RandomBytes(row.binaryLength, row.binaryLength);
  const std::string in = dir.Write("in.bin", binary);
  const std::string out = dir.File("out.hex");
  ASSERT_TRUE(
      test::RunCommand(std::string(row.tool) + " " + Substitute(row.arguments, in, out) + " 2>&1")
          .has_value());

  for (uint8_t fill : {0x00, 0xFF}) {
    std::vector<uint8_t> image;
    uint32_t size = 0;
    ASSERT_TRUE(ReadHexFile(out, fill, image, size));
    EXPECT_EQ(size, row.size);
    Bytes expected(kHexImageSize, fill);
    std::copy_n(binary.begin(), row.placedLength, expected.begin());
    EXPECT_TRUE(image == expected) << "fill " << int{fill};
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, HexCrossCheck, testing::ValuesIn(kToolCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvane
