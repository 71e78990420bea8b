/*
 * Tests ChooseSettingsPath, which is given a module directory and a config directory and returns
 * where setting.ini should live. A regular file named setting.ini beside the program wins.
 * Otherwise the file goes under halvane-updater in the config directory, or beside the program
 * when no config directory is given. The result is empty when both inputs are empty. Expected
 * paths are written with placeholders and expanded per case, so one table serves either path
 * separator.
 */
#include "settings/settings.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace halvane {
namespace {

using test::TempDir;
using test::WriteFile;

// preferred_separator is '/' on POSIX; the cast makes it usable as a single char in
// std::string::replace.
constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

struct LocationCase {
  const char* name;
  bool fileBesideProgram;
  const char* configDirectory;
  // "<module>" stands for the module directory, "<sep>" for the platform's path separator.
  const char* expected;
};

// Each loop searches again from the start until no placeholder is left; 8 and 5 are the lengths of
// "<module>" and "<sep>". On POSIX, "/cfg<sep>halvane-updater<sep>setting.ini" becomes
// "/cfg/halvane-updater/setting.ini".
std::string Expand(std::string text, const std::string& module) {
  for (size_t at; (at = text.find("<module>")) != std::string::npos;)
    text.replace(at, 8, module);
  for (size_t at; (at = text.find("<sep>")) != std::string::npos;)
    text.replace(at, 5, 1, kSeparator);
  return text;
}

class ChooseSettingsPathTest : public testing::TestWithParam<LocationCase> {};

TEST_P(ChooseSettingsPathTest, PrefersTheFileBesideTheProgram) {
  TempDir dir;
  // The trailing "/" lets the BesideProgram case expect a plain "<module>setting.ini" with no
  // separator added.
  const std::string module = dir.File("bin") + "/";
  std::filesystem::create_directory(dir.Path() / "bin");
  if (GetParam().fileBesideProgram)
    WriteFile(module + "setting.ini", "");
  EXPECT_EQ(ChooseSettingsPath({module, GetParam().configDirectory}),
            Expand(GetParam().expected, module));
}

// ConfigDirectory and ConfigWithoutSeparator differ only in the trailing slash: the result adds
// one separator where the directory lacks it. NoConfigDirectory falls back to the program's
// directory even though no file exists there.
INSTANTIATE_TEST_SUITE_P(
    Places, ChooseSettingsPathTest,
    testing::Values(LocationCase{"BesideProgram", true, "/cfg/", "<module>setting.ini"},
                    LocationCase{"ConfigDirectory", false, "/cfg/",
                                 "/cfg/halvane-updater<sep>setting.ini"},
                    LocationCase{"ConfigWithoutSeparator", false, "/cfg",
                                 "/cfg<sep>halvane-updater<sep>setting.ini"},
                    LocationCase{"NoConfigDirectory", false, "", "<module>setting.ini"}),
    [](const testing::TestParamInfo<LocationCase>& info) { return std::string(info.param.name); });

TEST(ChooseSettingsPathTest, EmptyWhenNothingIsKnown) {
  // With no module and no config directory there is nothing to build on, so the result is the
  // empty string.
  EXPECT_EQ(ChooseSettingsPath({}), "");
  // A module directory without a trailing separator gets one before the file name; Expand is
  // passed an empty module because the text has no "<module>".
  EXPECT_EQ(ChooseSettingsPath({"/opt/bin", ""}), Expand("/opt/bin<sep>setting.ini", ""));
}

// A directory named setting.ini beside the program is no settings file to prefer.
TEST(ChooseSettingsPathTest, OnlyARegularFileBesideTheProgramCounts) {
  TempDir dir;
  const std::string module = dir.File("bin") + "/";
  // This creates bin and, inside it, a directory named setting.ini.
  std::filesystem::create_directories(dir.Path() / "bin" / "setting.ini");
  EXPECT_EQ(ChooseSettingsPath({module, "/cfg/"}),
            Expand("/cfg/halvane-updater<sep>setting.ini", ""));
}

}  // namespace
}  // namespace halvane
