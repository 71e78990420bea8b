/*
 * Tests ReplaceFileContents on any platform. A target in folders that do not yet exist is written,
 * then overwritten with longer and then empty content, all under non-ASCII names. A directory
 * standing at the target makes the call fail without removing the directory or leaving other
 * files.
 */
#include "base/replace_file.h"

#include <filesystem>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "base/utf8_path.h"
#include "temp_dir.h"

namespace halvane {
namespace {

// The folders are made on the way, under names that Win32 takes only as UTF-16; the temporary
// file goes, whichever way the write ends.
TEST(ReplaceFileContentsTest, WritesAndReplacesUnderNonAsciiNames) {
  test::TempDir dir;
  const std::string folder = dir.File("Einstellungen-\xC3\xA4\xC3\xB6/\xE8\xA8\xAD\xE5\xAE\x9A");
  const std::string target = folder + "/setting-\xCF\x80.ini";
  ASSERT_TRUE(ReplaceFileContents(target, "first\n"));
  EXPECT_EQ(test::ReadText(target), "first\n");
  ASSERT_TRUE(ReplaceFileContents(target, "second, longer\n"));
  EXPECT_EQ(test::ReadText(target), "second, longer\n");
  // Empty content still leaves an existing, empty file rather than no file.
  ASSERT_TRUE(ReplaceFileContents(target, ""));
  EXPECT_EQ(test::ReadText(target), "");
  const std::filesystem::path folderPath = PathFromUtf8(folder);
  // Exactly one entry after three writes shows that no temporary file from any of them remains
  // beside the target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folderPath),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(ReplaceFileContentsTest, ADirectoryInTheWayFailsAndLeavesNothing) {
  test::TempDir dir;
  const std::string target = dir.File("setting.ini");
  std::filesystem::create_directory(PathFromUtf8(target));
  EXPECT_FALSE(ReplaceFileContents(target, "x"));
  EXPECT_TRUE(std::filesystem::is_directory(PathFromUtf8(target)));
  // The single entry is the directory in the way; no temporary file survives the failed write.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace halvane
