// The command line itself: usage errors, help and the program's version.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/project_version.h"
#include "firmware_fixtures.h"
#include "flash_process.h"

namespace halvane::test {
namespace {

struct UsageCase {
  std::string name;
  std::vector<std::string> args;
  std::string message;  // part of what stderr says
};

// Test names show the row, not its bytes.
void PrintTo(const UsageCase& c, std::ostream* os) {
  *os << c.name;
}

class UsageErrorTest : public ::testing::TestWithParam<UsageCase> {};

// Usage errors have their own status, so a script can tell a wrong call from a failed update;
// and none of them may touch a device.
TEST_P(UsageErrorTest, ExitsWithStatusTwo) {
  const UsageCase& c = GetParam();
  TempDir dir;
  const FlashRun run = RunFlash(c.args, dir.Path());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, UsageErrorTest,
    ::testing::Values(
        UsageCase{"NoCommand", {}, "no command given"},
        UsageCase{"UnknownCommand", {"flash"}, "unknown command 'flash'"},
        UsageCase{"UnknownGlobalOption", {"--fast", "list"}, "unknown option '--fast'"},
        UsageCase{"UnknownCommandOption", {"list", "--fast"}, "unknown option '--fast' for 'list'"},
        UsageCase{"UpdateWithoutFile", {"--simulate", "update"}, "no firmware file given"},
        UsageCase{
            "UpdateWithTwoFiles", {"update", "a.dfw", "b.dfw"}, "unexpected argument 'b.dfw'"},
        UsageCase{"DeviceWithoutPath", {"version", "--device"}, "--device needs a value"},
        UsageCase{"FlagWithValue", {"inspect", "--json=yes", "f.bin"}, "--json takes no value"},
        UsageCase{"PackWithoutModel",
                  {"pack", "--version", "1.0.0", "in", "out"},
                  "pack needs --model and --version"},
        UsageCase{"GlobalOptionAfterCommand",
                  {"update", "--simulate", "f.dfw"},
                  "--simulate goes before the command"},
        UsageCase{"JsonForACommandWithoutIt",
                  {"--json", "pack", "--model", "M", "--version", "1", "in", "out"},
                  "'pack' has no JSON output"},
        UsageCase{"BadSimulationSettings", {"--simulate=mode=usb", "list"}, "--simulate: mode"},
        UsageCase{"BadSecondSimulatedKeyboard",
                  {"--simulate=count=2;mode=usb", "list"},
                  "--simulate: keyboard 2: mode"},
        UsageCase{"AllWithDevice",
                  {"update", "--all", "--device", "/dev/hidraw0", "fw.dfw"},
                  "--all and --device"},
        UsageCase{"AllWithTraceReports",
                  {"update", "--all", "--trace-reports", "t.txt", "fw.dfw"},
                  "--trace-reports follows one keyboard"}),
    [](const auto& info) { return info.param.name; });

TEST(HelpTest, EachCommandHasItsOwnManual) {
  TempDir dir;
  const struct {
    std::vector<std::string> args;
    std::string usage;
  } rows[] = {
      {{"--help"}, "Usage: halvane-flash [--simulate[=SETTINGS]] [--debug] COMMAND"},
      {{"update", "--help"}, "Usage: halvane-flash [GLOBAL OPTIONS] update"},
      {{"help", "inspect"}, "Usage: halvane-flash inspect"},
      // --help wins over an incomplete command line.
      {{"pack", "--help"}, "Usage: halvane-flash pack"},
  };
  for (const auto& row : rows) {
    const FlashRun run = RunFlash(row.args, dir.Path());
    EXPECT_EQ(run.status, 0) << row.usage;
    EXPECT_EQ(run.out.rfind(row.usage, 0), 0u) << run.out;
  }
  // Only the platform's own paragraph speaks of how the system grants access (Linux: the udev
  // rule); the emulated keyboard's settings are the same everywhere.
  const FlashRun help = RunFlash({"--help"}, dir.Path());
  const size_t settings = help.out.find("SETTINGS is a");
  ASSERT_NE(settings, std::string::npos) << help.out;
  const std::string simulateHelp = help.out.substr(settings, help.out.find("Example:") - settings);
  EXPECT_NE(simulateHelp.find("deny="), std::string::npos) << simulateHelp;
  EXPECT_EQ(simulateHelp.find("udev"), std::string::npos) << simulateHelp;

  const FlashRun version = RunFlash({"--version"}, dir.Path());
  EXPECT_EQ(version.status, 0);
  // The same version as the package and the AppStream release.
  EXPECT_EQ(version.out, "halvane-flash " + std::string(ProjectVersion()) + "\n");
}

}  // namespace
}  // namespace halvane::test
