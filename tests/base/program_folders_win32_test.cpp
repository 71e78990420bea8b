#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "base/program_folders.h"

namespace halvane {
namespace {

// Windows names the same folder in the environment of every process it starts.
TEST(UserConfigDirectoryWin32Test, IsTheRoamingApplicationDataFolder) {
  const char* appData = getenv("APPDATA");
  ASSERT_NE(appData, nullptr);
  EXPECT_EQ(UserConfigDirectory(), std::string(appData) + "\\");
}

}  // namespace
}  // namespace halvane
