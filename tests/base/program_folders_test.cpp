/*
 * Checks, on any platform, that ExecutableDirectory and UserConfigDirectory return absolute
 * folders ending in a separator.
 */
#include "base/program_folders.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/utf8_path.h"

namespace halvane {
namespace {

// Accepts '/' or the platform's preferred separator, which is '\\' on Windows; an empty string
// counts as having no separator.
bool EndsWithSeparator(const std::string& dir) {
  return !dir.empty() &&
         (dir.back() == '/' ||
          dir.back() == static_cast<char>(std::filesystem::path::preferred_separator));
}

TEST(ExecutableDirectoryTest, IsTheDirectoryOfThisProgram) {
  const std::string dir = ExecutableDirectory();
  ASSERT_TRUE(EndsWithSeparator(dir)) << dir;
  EXPECT_TRUE(PathFromUtf8(dir).is_absolute()) << dir;
  // The test binary itself must sit in that folder, with or without the .exe suffix.
  EXPECT_TRUE(std::filesystem::exists(PathFromUtf8(dir + "base_tests")) ||
              std::filesystem::exists(PathFromUtf8(dir + "base_tests.exe")))
      << dir;
}

TEST(UserConfigDirectoryTest, IsAnAbsoluteFolderWithItsSeparator) {
  const std::string dir = UserConfigDirectory();
  ASSERT_TRUE(EndsWithSeparator(dir)) << dir;
  EXPECT_TRUE(PathFromUtf8(dir).is_absolute()) << dir;
}

}  // namespace
}  // namespace halvane
