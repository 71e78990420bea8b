// list, version and update against the emulated keyboard (--simulate), halvane-flash run as a
// separate process, as a user or a script would run it.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "firmware_fixtures.h"
#include "flash_process.h"

namespace halvane::test {
namespace {

const std::string kCompleted =
    "Update completed, please unpair and re-pair the device if bluetooth is supported";

class DeviceTest : public ::testing::Test {
 protected:
  FlashRun Run(const std::vector<std::string>& args, std::string interruptWhen = {}) {
    return RunFlash(args, dir_.Path(), interruptWhen);
  }
  // A container for the emulated keyboard (model HV-K75) whose firmware announces 1.0.3.
  std::string Firmware(size_t bodySize = 200) {
    const std::string path = dir_.File("fw.dfw");
    WriteFile(path,
              ContainerFile("HV-K75", "1.0.3", ImageWithIdentity("HV-K75", "1.0.3", bodySize)));
    return path;
  }
  TempDir dir_;
};

TEST_F(DeviceTest, ListShowsEachInterfaceOfTheEmulatedKeyboard) {
  const struct {
    std::string settings;
    std::string line;
  } rows[] = {
      {"mode=vendor", "sim://hv-k75/0/vendor  vendor  2b71:0475"},
      {"mode=rawhid", "sim://hv-k75/0/rawhid  rawhid  2b71:0475"},
      {"mode=bootloader", "sim://hv-k75/0/bootloader  bootloader  2b71:d000"},
  };
  for (const auto& row : rows) {
    const FlashRun run = Run({"--simulate=" + row.settings, "list"});
    EXPECT_EQ(run.status, 0) << row.settings << run.err;
    EXPECT_EQ(run.out.rfind(row.line, 0), 0u) << row.settings << ": " << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
  }
}

TEST_F(DeviceTest, VersionPrintsTheDialogsLineAndNothingElse) {
  const FlashRun run = Run({"--simulate=version=2.4.6", "version"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::regex_match(
      run.out,
      std::regex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]  Device firmware version: 2\\.4\\.6\n")))
      << run.out;
  EXPECT_EQ(run.err, "");

  // --debug lets the dialog program's trace texts through.
  const FlashRun debug = Run({"--simulate", "--debug", "version"});
  EXPECT_NE(debug.out.find("cnt: 1\n"), std::string::npos) << debug.out;
}

TEST_F(DeviceTest, AnUnknownDevicePathFindsNoDevice) {
  for (const std::string command : {"version", "update"}) {
    std::vector<std::string> args = {"--simulate", command, "--device", "sim://nothing/9"};
    if (command == "update")
      args.push_back(Firmware());
    const FlashRun run = Run(args);
    EXPECT_EQ(run.status, 3) << command;
    EXPECT_NE(run.err.find("no Halvane device at sim://nothing/9"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("sim://hv-k75/0/vendor"), std::string::npos) << run.err;
  }
}

// Both roads of an update end with the keyboard reporting the version the image announced.
TEST_F(DeviceTest, UpdateCompletesOnEveryPath) {
  const struct {
    std::string name;
    std::string settings;
    std::vector<std::string> lines;
  } rows[] = {
      {"ThroughTheBootloader",
       "mode=vendor",
       {"Device firmware version: 1.0.2", "File firmware version: 1.0.3", "Switching Bootloader...",
        "Bootloader connected", "Update started, don't remove USB cable during update",
        "Writing data...", "Progress: 100% (230 of 230 bytes)", "Checking CRC32...", kCompleted,
        "Device back: sim://hv-k75/0/vendor", "Device firmware version: 1.0.3"}},
      {"InPlaceOnRawHid",
       "mode=rawhid",
       {"Device firmware version: 1.0.2", "File firmware version: 1.0.3",
        "Update started, don't remove USB cable during update", "Writing data...",
        "Checking CRC32...", kCompleted, "Device firmware version: 1.0.3"}},
      {"StartingInTheBootloader",
       "mode=bootloader",
       {"Update started, don't remove USB cable during update", "Writing data...",
        "Checking CRC32...", kCompleted, "Device back: sim://hv-k75/0/vendor",
        "Device firmware version: 1.0.3"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const FlashRun run = Run({"--simulate=" + row.settings, "update", Firmware()});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto lines = LinesWithoutTimeStamps(run.out);
    EXPECT_TRUE(ContainsInOrder(lines, row.lines)) << run.out;
    EXPECT_EQ(lines.back(), row.lines.back()) << run.out;
    // The core's trace texts stay off without --debug.
    EXPECT_EQ(run.out.find("EXIT_FUNC_TEST"), std::string::npos);
    EXPECT_EQ(run.err, "");
  }
}

// A failed update must never look like a completed one: status 1 and no completion line.
TEST_F(DeviceTest, UpdateFailuresExitWithStatusOne) {
  const struct {
    std::string name;
    std::string settings;
    std::vector<std::string> lines;
    std::string error;
  } rows[] = {
      {"BlocksNeverAnswered",
       "drop-every=1",
       {"Writing data..."},
       "the update failed while writing data"},
      {"FileForAnotherModel",
       "model=HV-M20",
       {"This file is not compatible with current device."},
       "the update failed before the transfer began"},
      {"ModeTheDeviceRefuses",
       "mode=rawhid,modes=0",
       {"Unsupport update mode"},
       "the update failed while asking the device how it is updated"},
      // The one test that spends real time: the update's 10-second bootloader deadline.
      {"BootloaderNeverReturns",
       "no-return",
       {"Switching Bootloader...", "Switch to bootloader timeout"},
       "the update failed while waiting for the bootloader"},
  };
  const std::string firmware = Firmware();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const FlashRun run = Run({"--simulate=" + row.settings, "update", firmware});
    EXPECT_EQ(run.status, 1);
    const auto lines = LinesWithoutTimeStamps(run.out);
    EXPECT_TRUE(ContainsInOrder(lines, row.lines)) << run.out;
    EXPECT_EQ(std::find(lines.begin(), lines.end(), kCompleted), lines.end()) << run.out;
    EXPECT_NE(run.err.find(row.error), std::string::npos) << run.err;
  }
}

TEST_F(DeviceTest, UpdateOfAFileThatCannotBeReadFails) {
  const FlashRun run = Run({"--simulate", "update", dir_.File("missing.dfw")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LinesWithoutTimeStamps(run.out), std::vector<std::string>{"Failed to open file！"});
}

TEST_F(DeviceTest, TraceHasOneLinePerReportInOrder) {
  const struct {
    std::string settings;
    std::string firstOut;  // QueryDeviceInfo (0x60) with the sequence counter at 1
    std::string inReportId;
  } rows[] = {
      {"mode=vendor", "b2aa5503fc01606000", "b1"},
      {"mode=rawhid", "00aa5503fc01606000", "00"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.settings);
    // A name outside ASCII: the trace is a stream the tool opens by its UTF-8 path.
    const std::string tracePath = dir_.File("трасса 跟踪.txt");
    const FlashRun run =
        Run({"--simulate=" + row.settings, "update", "--trace-reports", tracePath, Firmware(40)});
    ASSERT_EQ(run.status, 0) << run.err;

    const auto lines = LinesWithoutTimeStamps(ReadText(tracePath));
    ASSERT_GE(lines.size(), 2u);
    const std::regex shape("(OUT|IN) [0-9a-f]{66}");
    size_t outs = 0;
    size_t ins = 0;
    for (const auto& line : lines) {
      ASSERT_TRUE(std::regex_match(line, shape)) << line;
      (line[0] == 'O' ? outs : ins) += 1;
    }
    EXPECT_EQ(lines[0], "OUT " + row.firstOut + std::string(48, '0'));
    EXPECT_EQ(lines[1].substr(0, 5), "IN " + row.inReportId);
    // Every request is answered on a healthy device (the device-information reply may take a
    // second report).
    EXPECT_GE(ins, outs);
  }
}

TEST_F(DeviceTest, CtrlCStopsAnUpdateWithStatusOne) {
  if (!InterruptsReachTheTool())
    GTEST_SKIP() << "console control events do not pass between processes here (Wine)";
  // Slow reports keep the update in its writing state long enough to be interrupted there.
  const FlashRun run =
      Run({"--simulate=mode=rawhid,latency-ms=20", "update", Firmware(4000)}, "Writing data...");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("update stopped"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find(kCompleted), std::string::npos) << run.out;
}

}  // namespace
}  // namespace halvane::test
