/*
 * Builds a small file tree in a temporary folder and checks that the udev advice names the rule
 * where the search finds it, with the matching command.
 */
#include "base/device_access_advice.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace halvane {
namespace {

// The reload command that every kind of advice ends with.
constexpr char kReload[] = "sudo udevadm control --reload && sudo udevadm trigger";

// The advice names the rule where it really is: installed (package or `make install`), in the
// source tree the program was built in, or nowhere to be found.
TEST(DeviceAccessAdviceTest, NamesWhereTheRuleIsAndTheCommandThatInstallsIt) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.Path() / "lib-rules");
  std::filesystem::create_directories(dir.Path() / "etc-rules");
  std::filesystem::create_directories(dir.Path() / "clone/packaging/udev");
  std::filesystem::create_directories(dir.Path() / "clone/build/src/cli");
  std::filesystem::create_directories(dir.Path() / "elsewhere/bin");
  const std::string installed = dir.Write("etc-rules/70-halvane-updater.rules", "rule");
  const std::string inClone = dir.Write("clone/packaging/udev/70-halvane-updater.rules", "rule");
  // The folder the program is taken to be built in, inside the clone whose packaging/udev holds
  // the rule; elsewhere/bin has no such tree above it.
  const std::string builtInClone = dir.File("clone/build/src/cli");
  // Only etc-rules holds the rule, so the Installed row finds it in the second folder; noRule
  // leaves only the source tree or nothing.
  const std::vector<std::string> folders = {dir.File("lib-rules"), dir.File("etc-rules")};
  const std::vector<std::string> noRule = {dir.File("lib-rules")};

  const struct {
    const char* name;
    AccessRuleSearch search;
    std::string says;
  } rows[] = {
      {"Installed",
       {folders, builtInClone},
       "The udev rule " + installed + " is installed: run \"" + kReload + "\""},
      {"InTheSourceTree",
       {noRule, builtInClone},
       "run \"sudo install -m 644 " + inClone + " /etc/udev/rules.d/ && " + kReload + "\""},
      {"Nowhere",
       {noRule, dir.File("elsewhere/bin")},
       "Install the udev rule 70-halvane-updater.rules (packaging/udev in the sources; \"sudo "
       "make install\" installs it) to /etc/udev/rules.d, then run \"" +
           std::string(kReload) + "\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string advice = DeviceAccessAdvice(row.search);
    // rfind from position 0 is a prefix test: every row opens with the same sentence, whatever it
    // then says.
    EXPECT_EQ(advice.rfind("A keyboard is attached but its HID interface cannot be opened", 0), 0u)
        << advice;
    // Each row's text need only appear somewhere in the advice, not fill it.
    EXPECT_NE(advice.find(row.says), std::string::npos) << advice;
  }
}

}  // namespace
}  // namespace halvane
