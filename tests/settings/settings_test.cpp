#include "settings/settings.h"

#include <errno.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace halvane {
namespace {

using test::TempDir;
using test::WriteFile;

TEST(GetModuleDirectoryTest, IsTheDirectoryOfThisProgram) {
  const std::string dir = GetModuleDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.front(), '/');
  EXPECT_EQ(dir.back(), '/');
  EXPECT_TRUE(std::filesystem::exists(dir + program_invocation_short_name));
}

struct LocationCase {
  const char* name;
  bool fileBesideProgram;
  const char* xdgConfigHome;
  const char* home;
  const char* expected;  // "<module>" stands for the module directory
};

class ChooseSettingsPathTest : public testing::TestWithParam<LocationCase> {};

TEST_P(ChooseSettingsPathTest, PrefersTheFileBesideTheProgram) {
  TempDir dir;
  const std::string module = dir.File("bin") + "/";
  std::filesystem::create_directory(module);
  if (GetParam().fileBesideProgram)
    WriteFile(module + "setting.ini", "");
  std::string expected = GetParam().expected;
  if (expected.starts_with("<module>"))
    expected.replace(0, 8, module);
  EXPECT_EQ(ChooseSettingsPath({module, GetParam().xdgConfigHome, GetParam().home}), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Places, ChooseSettingsPathTest,
    testing::Values(
        LocationCase{"BesideProgram", true, "/xdg", "/home/u", "<module>setting.ini"},
        LocationCase{"XdgConfigHome", false, "/xdg", "/home/u", "/xdg/halvane-updater/setting.ini"},
        LocationCase{"XdgWithSlash", false, "/xdg/", "", "/xdg/halvane-updater/setting.ini"},
        LocationCase{"RelativeXdgIgnored", false, "cfg", "/home/u",
                     "/home/u/.config/halvane-updater/setting.ini"},
        LocationCase{"HomeDefault", false, "", "/home/u",
                     "/home/u/.config/halvane-updater/setting.ini"},
        LocationCase{"NoConfigDirectory", false, "", "", "<module>setting.ini"}),
    [](const testing::TestParamInfo<LocationCase>& info) { return std::string(info.param.name); });

TEST(ChooseSettingsPathTest, EmptyWhenNothingIsKnown) {
  EXPECT_EQ(ChooseSettingsPath({}), "");
  EXPECT_EQ(ChooseSettingsPath({"/opt/bin", "", ""}), "/opt/bin/setting.ini");
}

// Restores one environment variable when the test ends.
class ScopedEnv {
 public:
  explicit ScopedEnv(const char* name) : name_(name) {
    if (const char* v = getenv(name))
      old_ = v;
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(GetSettingsPathTest, UsesTheAccountHomeWhenHomeIsUnset) {
  // Only meaningful when no setting.ini sits beside the test program.
  if (std::filesystem::exists(GetModuleDirectory() + "setting.ini"))
    GTEST_SKIP();
  ScopedEnv xdg("XDG_CONFIG_HOME");
  ScopedEnv home("HOME");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  const std::string path = GetSettingsPath();
  EXPECT_FALSE(path.empty());
  EXPECT_TRUE(path.ends_with("/.config/halvane-updater/setting.ini")) << path;

  setenv("XDG_CONFIG_HOME", "/tmp/halvane-xdg", 1);
  EXPECT_EQ(GetSettingsPath(), "/tmp/halvane-xdg/halvane-updater/setting.ini");
}

}  // namespace
}  // namespace halvane
