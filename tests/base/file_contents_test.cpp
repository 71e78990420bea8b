/*
 * Tests ReadFileContents. In the parameterized suite, each case's `make` lambda prepares a path
 * inside a fresh TempDir: a file, a directory, or nothing at all. The path is then read with a
 * byte limit and StreamFiles::Refuse, and both the result code and the bytes left in the output
 * vector are checked. Two separate tests use StreamFiles::Read: one on a sparse file just past 4
 * GiB, and one on a FIFO that another thread fills.
 */
#include "base/file_contents.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf8_path.h"
#include "posix_features.h"
#include "temp_dir.h"

namespace halvane {
namespace {

using test::TempDir;

// One row of the table; `name` becomes the test's name through the generator passed to
// INSTANTIATE_TEST_SUITE_P, so each row needs a distinct name made of identifier characters.
struct ReadCase {
  const char* name;
  // Puts something in `dir`; the path to read.
  std::function<std::string(const TempDir& dir)> make;
  // Largest byte count the read accepts: kText is 9 bytes, so a limit of 9 gives Ok and a limit of
  // 8 gives TooLarge.
  uint32_t limit;
  FileReadResult expected;
  // What the output vector must hold afterwards; every failing row expects it empty.
  std::string expectedBytes;
};

class ReadFileContentsTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadFileContentsTest, ReadsWholeFilesUpToTheLimit) {
  TempDir dir;
  const std::string path = GetParam().make(dir);
  // The vector starts with a byte that no expected result contains, so each row also proves the
  // read replaces earlier contents, and clears them on failure, rather than appending.
  std::vector<uint8_t> bytes = {0xAA};
  EXPECT_EQ(ReadFileContents(path, GetParam().limit, StreamFiles::Refuse, bytes),
            GetParam().expected);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), GetParam().expectedBytes);
}

// The explicit length keeps the embedded NUL and the trailing CR LF; constructing from the literal
// alone would stop at the NUL after "one".
const std::string kText("one\0two\r\n", 9);

INSTANTIATE_TEST_SUITE_P(
    Files, ReadFileContentsTest,
    testing::Values(
        ReadCase{"WholeFile", [](const TempDir& d) { return d.Write("f.bin", kText); }, 100,
                 FileReadResult::Ok, kText},
        ReadCase{"Empty", [](const TempDir& d) { return d.Write("f.bin", ""); }, 100,
                 FileReadResult::Ok, ""},
        ReadCase{"ExactlyTheLimit", [](const TempDir& d) { return d.Write("f.bin", kText); }, 9,
                 FileReadResult::Ok, kText},
        ReadCase{"OneByteOverTheLimit", [](const TempDir& d) { return d.Write("f.bin", kText); }, 8,
                 FileReadResult::TooLarge, ""},
        // Win32 sees these names only as UTF-16: a path passed on in the ANSI code page would
        // not be found.
        ReadCase{"NonAsciiPath",
                 [](const TempDir& d) {
                   // The non-ASCII folder is created first, through PathFromUtf8, so that both the
                   // folder name and the file name below carry multibyte UTF-8.
                   std::filesystem::create_directory(
                       PathFromUtf8(d.File("Gr\xC3\xBC\xC3\x9F"
                                           "e")));
                   return d.Write(
                       "Gr\xC3\xBC\xC3\x9F"
                       "e/\xE6\x9B\xB4\xE6\x96\xB0-\xCE\xB1.bin",
                       kText);
                 },
                 100, FileReadResult::Ok, kText},
        ReadCase{"Missing", [](const TempDir& d) { return d.File("missing.bin"); }, 100,
                 FileReadResult::Missing, ""},
        ReadCase{"InAMissingFolder", [](const TempDir& d) { return d.File("no/such.bin"); }, 100,
                 FileReadResult::Missing, ""},
        ReadCase{"Directory",
                 [](const TempDir& d) {
                   // Something exists at this path but is not a readable file, so the expected
                   // result is OpenFailed rather than Missing.
                   std::filesystem::create_directory(PathFromUtf8(d.File("sub")));
                   return d.File("sub");
                 },
                 100, FileReadResult::OpenFailed, ""}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// The 32-bit limit is checked against the length before any memory is taken for it.
TEST(ReadFileContentsTest, FourGiBIsOneByteTooMany) {
  TempDir dir;
  // 0x100000000 is 2^32 bytes, exactly one more than UINT32_MAX; a sparse file holds that length
  // without writing the bytes.
  const std::string huge = dir.Sparse("huge.bin", 0x100000000ULL);
  ASSERT_FALSE(huge.empty());
  FileBytes bytes;
  // 4294967296 against a limit of 4294967295 is one byte over, so the read must end with TooLarge
  // and leave the vector empty.
  EXPECT_EQ(ReadFileContents(huge, UINT32_MAX, StreamFiles::Read, bytes), FileReadResult::TooLarge);
  EXPECT_EQ(bytes.size(), 0u);
}

// A pipe's length is not known in advance, so its contents are read in growing pieces; what
// has been read must survive each growth.
TEST(ReadFileContentsTest, ReadsAPipeLongerThanItsFirstPiece) {
  if (!test::FifosExist())
    GTEST_SKIP() << "this system has no FIFOs in its file system";
  std::string text;
  // The loop stops once the text passes 196608 bytes, three 64 KiB pieces. The uint32 product
  // wraps modulo 2^32, so the line lengths vary.
  for (uint32_t i = 0; text.size() <= 3u * 64 * 1024; ++i)
    text += std::to_string(i * 2654435761u) + "\n";
  TempDir dir;
  const std::string path = dir.File("pipe");
  ASSERT_TRUE(test::MakeFifo(path));
  // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own thread.
  // The temporary ofstream closes at the end of the statement, which ends the reader's input.
  std::thread writer([&] { std::ofstream(path, std::ios::binary) << text; });
  std::vector<uint8_t> bytes;
  const FileReadResult result = ReadFileContents(path, UINT32_MAX, StreamFiles::Read, bytes);
  // Joined before any ASSERT can return, because destroying a joinable std::thread calls
  // std::terminate.
  writer.join();
  ASSERT_EQ(result, FileReadResult::Ok);
  // Compared with == inside EXPECT_TRUE, so a mismatch reports only false instead of printing both
  // strings of about 200 KB.
  EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == text);
}

}  // namespace
}  // namespace halvane
