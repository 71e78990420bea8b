#include "firmware/crc32.h"

#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "firmware_bytes.h"

namespace halvane {
namespace {

using test::Bytes;
using test::BytesOf;

struct KnownAnswer {
  const char* name;
  Bytes data;
  uint32_t crc;
};

void PrintTo(const KnownAnswer& row, std::ostream* os) {
  *os << row.name;
}

// "123456789" -> 0x340BC6D9 is the catalogued check value of CRC-32/JAMCRC. Every value here was
// also verified as the complement of Python's zlib.crc32 over the same bytes.
const KnownAnswer kKnownAnswers[] = {
    {"NoBytes", {}, 0xFFFFFFFF},
    {"CheckString", BytesOf("123456789"), 0x340BC6D9},
    {"OneLetter", BytesOf("a"), 0x174841BC},
    {"FourZeros", {0, 0, 0, 0}, 0xDEBB20E3},
    {"FourOnes", {0xFF, 0xFF, 0xFF, 0xFF}, 0x00000000},
};

class Crc32KnownAnswer : public testing::TestWithParam<KnownAnswer> {};

TEST_P(Crc32KnownAnswer, MatchesVerifiedValue) {
  const KnownAnswer& row = GetParam();
  EXPECT_EQ(Crc32(row.data.data(), static_cast<uint32_t>(row.data.size())), row.crc);
}

INSTANTIATE_TEST_SUITE_P(Vectors, Crc32KnownAnswer, testing::ValuesIn(kKnownAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Crc32, RunsAcrossBlocksAsInOnePass) {
  const Bytes data = test::RandomBytes(300, 7);
  const uint32_t whole = Crc32(data.data(), static_cast<uint32_t>(data.size()));
  for (uint32_t split : {0u, 1u, 16u, 255u, 299u, 300u}) {
    uint32_t crc = Crc32Update(0xFFFFFFFF, data.data(), split);
    crc = Crc32Update(crc, data.data() + split, static_cast<uint32_t>(data.size()) - split);
    EXPECT_EQ(crc, whole) << "split at " << split;
  }
  EXPECT_EQ(Crc32Update(0x1234ABCD, data.data(), 0), 0x1234ABCDu);
}

// One bit at a time, straight from the polynomial: nothing shared with the table-driven code.
uint32_t BitwiseCrc32Update(uint32_t crc, const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xEDB88320u : 0u);
  }
  return crc;
}

// The word-at-a-time path must agree with the plain form whatever the start's alignment, the
// length's remainder and the register carried in.
TEST(Crc32, AgreesWithBitwiseFormAtAnyOffsetAndLength) {
  const Bytes data = test::RandomBytes(1100, 42);
  std::mt19937 random(1);
  for (int i = 0; i < 300; ++i) {
    const size_t offset = random() % 16;
    // Mostly short runs, where the remainder handling is most of the work.
    const size_t length = random() % (i % 3 == 0 ? data.size() - offset : 24);
    const uint32_t start = i % 2 == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(random());
    EXPECT_EQ(Crc32Update(start, data.data() + offset, static_cast<uint32_t>(length)),
              BitwiseCrc32Update(start, data.data() + offset, length))
        << "offset " << offset << ", length " << length << ", register " << start;
  }
}

// The register must equal the complement of zlib's CRC-32, computed by a tool nobody here wrote.
TEST(Crc32, AgreesWithZlibComplement) {
  if (!test::HaveTool("python3"))
    GTEST_SKIP() << "python3 not available";
  test::TempDir dir;
  const std::vector<uint32_t> lengths = {1, 15, 256, 4099};
  std::string command =
      "python3 -c 'import zlib,sys\nfor p in sys.argv[1:]: "
      "print(zlib.crc32(open(p,\"rb\").read()))'";
  for (uint32_t length : lengths) {
    command += " " + dir.Write("data" + std::to_string(length), test::RandomBytes(length, length));
  }
  const auto out = test::RunCommand(command);
  ASSERT_TRUE(out.has_value());
  std::istringstream zlibCrcs(*out);
  for (uint32_t length : lengths) {
    uint64_t zlibCrc = 0;
    ASSERT_TRUE(zlibCrcs >> zlibCrc);
    const Bytes data = test::RandomBytes(length, length);
    EXPECT_EQ(Crc32(data.data(), length), ~static_cast<uint32_t>(zlibCrc)) << "length " << length;
  }
}

}  // namespace
}  // namespace halvane
