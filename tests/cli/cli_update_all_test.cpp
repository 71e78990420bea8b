// update --all against several emulated keyboards (--simulate with ';' between keyboards),
// halvane-flash run as a separate process.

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

// Each Run writes a fresh container into this fixture's own temporary directory, so every test
// starts from the same file and no test sees another's output.
class UpdateAllTest : public ::testing::Test {
 protected:
  // Global options come before the command, extra command options go between --all and the file,
  // and the firmware path is always the last argument.
  FlashRun Run(const std::string& simulate, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--simulate=" + simulate, "update", "--all"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(Firmware());
    return RunFlash(args, dir_.Path());
  }
  // The container and its image both say HV-K75 1.0.3, so an updated keyboard reports 1.0.3
  // afterwards and an HV-K61 keyboard is skipped as the wrong model.
  std::string Firmware() {
    const std::string path = dir_.File("fw.dfw");
    WriteFile(path, ContainerFile("HV-K75", "1.0.3", ImageWithIdentity("HV-K75", "1.0.3", 200)));
    return path;
  }
  TempDir dir_;
};

// The lines of `text`, each with the time stamp after its "[port] " removed.
std::vector<std::string> Unstamped(const std::string& text) {
  // The time stamp follows the port tag, so a line such as "[2] 12:03:45  Writing data..." becomes
  // "[2] Writing data..."; the two spaces after the seconds are part of what is removed.
  static const std::regex stamp("^(\\[[^\\]]*\\] )[0-2][0-9]:[0-5][0-9]:[0-5][0-9]  ");
  std::vector<std::string> lines;
  for (const std::string& line : LinesWithoutTimeStamps(text))
    lines.push_back(std::regex_replace(line, stamp, "$1"));
  return lines;
}

// Returns what follows the prefix on each unstamped line that begins with it, and drops every
// other line; rfind(prefix, 0) == 0 is a starts-with test.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  for (const std::string& line : Unstamped(text)) {
    if (line.rfind(prefix, 0) == 0)
      lines.push_back(line.substr(prefix.size()));
  }
  return lines;
}

TEST_F(UpdateAllTest, UpdatesEveryKeyboardOfTheFilesModelAndSkipsTheOthers) {
  // The ';' separates keyboards: three HV-K75 keyboards on ports 1 to 3, then one HV-K61 on port
  // 4, as the expectations below show.
  const FlashRun run = Run("count=3;model=HV-K61");
  EXPECT_EQ(run.status, 0) << run.err;
  for (const std::string port : {"1", "2", "3"}) {
    SCOPED_TRACE(port);
    // The log of a single update, each line after the keyboard's port.
    const std::vector<std::string> lines = LinesStartingWith(run.out, "[" + port + "] ");
    EXPECT_TRUE(
        ContainsInOrder(lines, {"Switching Bootloader...", "Bootloader connected",
                                "Writing data...", kCompleted, "Device firmware version: 1.0.3"}))
        << run.out;
    EXPECT_NE(run.out.find("[" + port +
                           "] Halvane HV-K75 Keyboard  [####################] 100%  "
                           "completed, now 1.0.3\n"),
              std::string::npos)
        << run.out;
  }
  // A skipped keyboard counts in the summary but not as a failure, so the status stays 0.
  EXPECT_NE(run.out.find("[4] Halvane HV-K61 Keyboard  skipped: The file is for model "
                         "\"HV-K75\", the device is \"HV-K61\"\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Summary: 3 of 4 keyboards updated, 0 failed, 1 skipped\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.err, "");
}

// Keyboards failing in the main ways (a bootloader that never comes back costs ten real
// seconds, and is left to the engine's tests); the others complete, and each failed keyboard
// gets a line on stderr naming it and what is left to do.
TEST_F(UpdateAllTest, AFailingKeyboardDoesNotStopTheOthers) {
  // Five keyboards on ports 1 to 5 in the order of the rows: two healthy, one pulled out
  // mid-transfer, one already in a silent bootloader, and one dropping reports.
  const FlashRun run =
      Run("count=2,latency-ms=1;latency-ms=1,pull-after=5;mode=bootloader,mute=bootloader;"
          "latency-ms=1,drop-every=1");
  EXPECT_EQ(run.status, 1) << run.err;
  const struct {
    std::string port;
    std::string ending;
  } rows[] = {
      {"1", "completed, now 1.0.3"},
      {"2", "completed, now 1.0.3"},
      {"3", "failed while writing data: the keyboard was disconnected while writing"},
      {"4", "failed before the transfer began"},
      {"5", "failed while writing data: the device did not answer in time"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.port);
    const std::vector<std::string> summary = LinesStartingWith(run.out, "  [" + row.port + "] ");
    ASSERT_EQ(summary.size(), 1u) << run.out;
    EXPECT_NE(summary[0].find(row.ending), std::string::npos) << summary[0];
    // This compares strings, which works here only because every port is a single digit: "3", "4"
    // and "5" sort after "2", while the two completed keyboards get no stderr line.
    if (row.port > "2") {
      EXPECT_NE(run.err.find("halvane-flash: [" + row.port + "] "), std::string::npos) << run.err;
    }
  }
  // Only port 3 had begun writing, so only it is left half-written in its bootloader; port 4
  // failed before any transfer.
  EXPECT_NE(run.err.find("[3] Halvane HV-K75 Keyboard: its firmware is half-written and it is "
                         "waiting in its bootloader; run the same update again to finish it"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("Summary: 2 of 5 keyboards updated, 3 failed, 0 skipped\n"),
            std::string::npos)
      << run.out;
}

// Its bootloader could not be told from another's: it waits until the others are done.
TEST_F(UpdateAllTest, AKeyboardWithNoPortIsUpdatedAloneAfterTheOthers) {
  // The first keyboard has no port, so its log is tagged with its path instead of "[n] ", and the
  // other two take ports 2 and 3.
  const FlashRun run = Run("port=0;count=2");
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string alone = "[sim://hv-k75/0/vendor] ";
  EXPECT_NE(run.out.find(alone + "its port cannot be told"), std::string::npos) << run.out;
  const std::vector<std::string> lines = Unstamped(run.out);
  const auto first = std::find(lines.begin(), lines.end(), alone + "Switching Bootloader...");
  ASSERT_NE(first, lines.end()) << run.out;
  for (const std::string port : {"[2] ", "[3] "}) {
    const auto done = std::find(lines.begin(), lines.end(), port + kCompleted);
    // If a completion line is missing, done is lines.end(), which is not before first, so the
    // check fails rather than passing by accident.
    EXPECT_LT(done, first) << run.out;
  }
}

TEST_F(UpdateAllTest, JsonGivesEveryKeyboardsObjectsItsPort) {
  const FlashRun run = Run("count=2;model=HV-K61", {"--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = LinesWithoutTimeStamps(run.out);
  ASSERT_FALSE(lines.empty());
  // The last line is left out because it is the summary, which belongs to no keyboard and so has
  // no port.
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    EXPECT_NE(lines[i].find(",\"port\":\""), std::string::npos) << lines[i];
  EXPECT_NE(run.out.find("{\"event\":\"end\",\"port\":\"1\",\"path\":\"sim://hv-k75/0/vendor\","
                         "\"name\":\"Halvane HV-K75 Keyboard\",\"outcome\":\"completed\","
                         "\"deviceVersion\":\"1.0.3\",\"skipped\":false}"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\"port\":\"3\",\"path\":\"sim://hv-k61/2/vendor\",\"name\":\"Halvane "
                         "HV-K61 Keyboard\",\"outcome\":\"incompatible-file\""),
            std::string::npos)
      << run.out;
  // Three keyboards: the two HV-K75 ones from count=2 and the HV-K61 one after the ';'.
  EXPECT_EQ(lines.back(),
            "{\"event\":\"summary\",\"keyboards\":3,\"updated\":2,\"failed\":0,\"skipped\":1,"
            "\"exitStatus\":0}");
}

TEST_F(UpdateAllTest, NoKeyboardForTheFileIsStatusThree) {
  // With ',' instead of ';' both keyboards share the settings and are HV-K61, so the file matches
  // none of them and the run ends with status 3.
  const FlashRun run = Run("count=2,model=HV-K61");
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.err.find("the file is for none of the attached keyboards"), std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace halvane::test
