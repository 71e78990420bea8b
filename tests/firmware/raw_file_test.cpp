/*
 * Tests LoadRawFile, which reads a whole file into a byte vector and sets size to its length; on
 * failure it empties the vector and leaves size alone.
 */
#include "firmware/raw_file.h"

#include <gtest/gtest.h>

#include "firmware_bytes.h"

namespace halvane {
namespace {

using test::Bytes;

TEST(RawFile, ReadsEveryByte) {
  test::TempDir dir;
  for (const Bytes& content : {Bytes{}, Bytes{0}, test::RandomBytes(70001, 5)}) {
    // The preset contents and size show that a load replaces both.
    Bytes data = {0xAA};
    uint32_t size = 0xDEAD;
    ASSERT_TRUE(LoadRawFile(dir.Write("fw.bin", content), data, size));
    EXPECT_EQ(size, content.size());
    EXPECT_EQ(data, content);
  }
}

TEST(RawFile, RefusesWhatCannotBeRead) {
  test::TempDir dir;
  // A sparse file of exactly 4 GiB: one byte too long for the 32-bit size.
  const std::string huge = dir.Sparse("huge.bin", 0x100000000ULL);
  // The test stops if no sparse file path came back.
  ASSERT_FALSE(huge.empty());

  for (const std::string& path : {dir.File("missing.bin"), dir.File(""), huge}) {
    Bytes data = {0xAA};
    uint32_t size = 0xDEAD;
    EXPECT_FALSE(LoadRawFile(path, data, size)) << path;
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(size, 0xDEADu);
  }
}

}  // namespace
}  // namespace halvane
