// list, version and update against the emulated keyboard (--simulate), halvane-flash run as a
// separate process, as a user or a script would run it.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "base/device_access_advice.h"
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

TEST_F(DeviceTest, AnInterfaceThatCannotBeOpenedIsSaidWithTheAdvice) {
  for (const std::string command : {"list", "version"}) {
    const FlashRun run = Run({"--simulate=deny=vendor", command});
    EXPECT_EQ(run.status, 3) << command;
    EXPECT_NE(run.err.find(DeviceAccessAdvice()), std::string::npos) << command << run.err;
    // It is attached: "none found" would contradict the advice.
    EXPECT_NE(run.err.find("no Halvane device that can be opened"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("no Halvane device found"), std::string::npos) << run.err;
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
        "Device firmware version: 1.0.3"}},
      {"InPlaceOnRawHid",
       "mode=rawhid",
       {"Device firmware version: 1.0.2", "File firmware version: 1.0.3",
        "Update started, don't remove USB cable during update", "Writing data...",
        "Checking CRC32...", kCompleted, "Device firmware version: 1.0.3"}},
      {"StartingInTheBootloader",
       "mode=bootloader",
       {"Update started, don't remove USB cable during update", "Writing data...",
        "Checking CRC32...", kCompleted, "Device firmware version: 1.0.3"}},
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
      // The same run, for what it leaves behind: the keyboard in its bootloader.
      {"BlocksNeverAnsweredLeaveTheBootloader",
       "drop-every=1",
       {"Writing data...", "Write data failed at byte 0, 0x0"},
       "the keyboard is waiting in its bootloader; run the same update again to finish it"},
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
      // The bootloader is there but may not be opened: the run ends at once and says how to
      // grant access.
      {"BootloaderRefused",
       "deny=bootloader",
       {"Switching Bootloader...", "The bootloader cannot be opened"},
       DeviceAccessAdvice()},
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
  const std::string missing = dir_.File("missing.dfw");
  const FlashRun run = Run({"--simulate", "update", missing});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LinesWithoutTimeStamps(run.out),
            (std::vector<std::string>{"Failed to open file！", missing + ": not found"}));
  // The log said which file and why; standard error says where the update stopped, without
  // saying it all again.
  EXPECT_EQ(run.err,
            "halvane-flash: the update failed before the transfer began (reading the file or "
            "checking the device): the firmware file cannot be used\n");
}

TEST_F(DeviceTest, AFileForAnotherModelNamesBothModels) {
  const FlashRun run = Run({"--simulate=model=HV-M20", "update", Firmware()});
  EXPECT_EQ(run.status, 1);
  const std::string line = "The file is for model \"HV-K75\", the device is \"HV-M20\"";
  EXPECT_TRUE(ContainsInOrder(LinesWithoutTimeStamps(run.out),
                              {"This file is not compatible with current device.", line}))
      << run.out;
  EXPECT_NE(run.err.find("the file is for another model"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(line), std::string::npos) << run.err;
}

// Text (notes, a HEX file renamed) reads as a raw image without an identity block: the tool
// calls it what it is, not a file for another keyboard.
TEST_F(DeviceTest, ATextFileIsCalledNoFirmwareImage) {
  const std::string path = dir_.File("notes.txt");
  const std::string text = "HV-K75 firmware 1.0.3\n";
  WriteFile(path, Bytes(text.begin(), text.end()));
  const FlashRun run = Run({"--simulate", "update", path});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(ContainsInOrder(LinesWithoutTimeStamps(run.out),
                              {"This file is not compatible with current device.",
                               path + ": is a text file, not a firmware image"}))
      << run.out;
  EXPECT_NE(run.err.find("the firmware file cannot be used"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("another model"), std::string::npos) << run.err;
}

// An older file is named before anything is written; the tool installs it only when asked to.
TEST_F(DeviceTest, AnOlderFileIsRefusedUnlessAllowed) {
  const std::string older = "The file's version 1.0.3 is older than the device's 1.0.4";
  const FlashRun refused = Run({"--simulate=mode=rawhid,version=1.0.4", "update", Firmware()});
  EXPECT_EQ(refused.status, 1);
  const auto lines = LinesWithoutTimeStamps(refused.out);
  EXPECT_TRUE(ContainsInOrder(lines, {"File firmware version: 1.0.3", older})) << refused.out;
  EXPECT_EQ(refused.out.find("Update started"), std::string::npos) << refused.out;
  EXPECT_NE(refused.err.find("--allow-older"), std::string::npos) << refused.err;

  const FlashRun allowed =
      Run({"--simulate=mode=rawhid,version=1.0.4", "update", "--allow-older", Firmware()});
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_TRUE(ContainsInOrder(LinesWithoutTimeStamps(allowed.out),
                              {older, "Update started, don't remove USB cable during update",
                               kCompleted, "Device firmware version: 1.0.3"}))
      << allowed.out;
}

// Every line of --json output is one flat object; this picks out a member's value as written
// (a string with its quotes).
std::string Member(const std::string& object, const std::string& key) {
  const std::string start = "\"" + key + "\":";
  size_t at = object.find(start);
  if (at == std::string::npos)
    return {};
  at += start.size();
  size_t end = at;
  if (end < object.size() && object[end] == '"') {
    for (++end; end < object.size() && object[end] != '"'; ++end) {
      if (object[end] == '\\')
        ++end;
    }
    ++end;
  } else {
    end = object.find_first_of(",}", at);
  }
  return object.substr(at, end - at);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

TEST_F(DeviceTest, UpdateAsJsonIsOneObjectPerLineEndingWithTheOutcome) {
  // --json before the command as after it; 20 000 bytes are 1 252 blocks.
  const FlashRun run = Run({"--simulate=mode=rawhid", "--json", "update", Firmware(20'000)});
  EXPECT_EQ(run.status, 0) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_FALSE(lines.empty());
  size_t logs = 0;
  std::vector<std::string> positions;
  for (const std::string& line : lines) {
    ASSERT_TRUE(line.starts_with("{") && line.ends_with("}")) << line;
    const std::string event = Member(line, "event");
    logs += event == "\"log\"";
    if (event == "\"progress\"")
      positions.push_back(Member(line, "position"));
  }
  EXPECT_GE(logs, 5u);
  // At most one a percent, the last at the end of the image.
  EXPECT_GE(positions.size(), 2u);
  EXPECT_LE(positions.size(), 101u);
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions.back(), "20030") << run.out;
  // The time stamp is a member of its own, the text what the dialog shows after it.
  EXPECT_TRUE(std::regex_search(run.out, std::regex("\\{\"event\":\"log\",\"colour\":\"default\","
                                                    "\"time\":\"[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\","
                                                    "\"text\":\"Writing data\\.\\.\\.\"\\}")))
      << run.out;
  // What the keyboard reports once the new firmware runs.
  EXPECT_EQ(lines.back(),
            "{\"event\":\"end\",\"outcome\":\"completed\",\"deviceVersion\":\"1.0.3\","
            "\"exitStatus\":0}");

  const FlashRun failed = Run({"--simulate=model=HV-M20", "update", "--json", Firmware()});
  EXPECT_EQ(failed.status, 1);
  const auto failedLines = Lines(failed.out);
  ASSERT_FALSE(failedLines.empty());
  EXPECT_EQ(Member(failedLines.back(), "outcome"), "\"incompatible-file\"") << failed.out;
  EXPECT_EQ(Member(failedLines.back(), "exitStatus"), "1") << failed.out;
  EXPECT_NE(failedLines.back().find("the device is \\\"HV-M20\\\""), std::string::npos)
      << failed.out;
}

// A script learns why nothing happened, and how to give the tool access, in its own format.
TEST_F(DeviceTest, NoDeviceAsJsonIsAnErrorObjectWithTheAdviceAsANote) {
  for (const std::string command : {"version", "update"}) {
    std::vector<std::string> args = {"--simulate=deny=vendor", "--json", command};
    if (command == "update")
      args.push_back(Firmware());
    const FlashRun run = Run(args);
    EXPECT_EQ(run.status, 3) << command;
    const auto lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << command << run.out;
    EXPECT_EQ(lines[0],
              "{\"event\":\"error\",\"error\":\"no-device\",\"text\":\"no Halvane device "
              "that can be opened\"}");
    EXPECT_EQ(Member(lines[1], "event"), "\"note\"") << lines[1];
    const std::string advice = DeviceAccessAdvice();
    EXPECT_NE(lines[1].find(advice.substr(0, advice.find_first_of("\"\\\n"))), std::string::npos)
        << lines[1];
  }
}

TEST_F(DeviceTest, ListAndVersionAsJson) {
  const FlashRun list = Run({"--simulate=mode=rawhid", "list", "--json"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out.rfind("{\"path\":\"sim://hv-k75/0/rawhid\",\"mode\":\"rawhid\","
                           "\"vendorId\":11121,\"productId\":1141,\"product\":\"",
                           0),
            0u)
      << list.out;
  EXPECT_EQ(Lines(list.out).size(), 1u) << list.out;

  const FlashRun version = Run({"--simulate=version=2.4.6", "version", "--json"});
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, "{\"device\":\"sim://hv-k75/0/vendor\",\"version\":\"2.4.6\"}\n");
}

// What a user sends when the keyboard is not found: every interface, whether it opens.
TEST_F(DeviceTest, ListAllShowsEveryInterfaceAndWhetherItOpens) {
  const FlashRun run = Run({"--simulate=mode=bootloader", "list", "--all"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::regex_search(run.out, std::regex("sim://hv-k75/0/bootloader  2b71:d000  "
                                                    "usage [0-9a-f]{4}:[0-9a-f]{4} +opens\n")))
      << run.out;
  const FlashRun json = Run({"--simulate=mode=bootloader", "list", "--all", "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"path\":\"sim://hv-k75/0/bootloader\",\"vendorId\":11121,"
                          "\"productId\":53248,"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"opens\":true,\"permissionDenied\":false}"), std::string::npos)
      << json.out;
}

// A block sent again shows as a count beside the bytes.
TEST_F(DeviceTest, RetriesShowInTheProgressLine) {
  const FlashRun run = Run({"--simulate=mode=rawhid,drop-every=9", "update", Firmware()});
  EXPECT_TRUE(std::regex_search(run.out, std::regex("bytes, [0-9]+ retr(y|ies)\\)"))) << run.out;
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

// While the firmware is written, one Ctrl-C only warns (a stop would leave the keyboard in its
// bootloader); a second one soon after stops the update.
TEST_F(DeviceTest, CtrlCDuringTheTransferWarnsFirstAndStopsOnTheSecond) {
  if (!InterruptsReachTheTool())
    GTEST_SKIP() << "console control events do not pass between processes here (Wine)";
  const std::string warning = "press Ctrl-C again within 5 seconds";
  // Slow reports keep the update in its writing state long enough to be interrupted there.
  const std::vector<std::string> args = {"--simulate=mode=rawhid,latency-ms=20", "update",
                                         Firmware(4000)};
  const FlashRun once = Run(args, "Writing data...");
  EXPECT_EQ(once.status, 0) << once.err;
  EXPECT_NE(once.err.find(warning), std::string::npos) << once.err;
  EXPECT_NE(once.out.find(kCompleted), std::string::npos) << once.out;

  const FlashRun twice = RunFlash(args, dir_.Path(), "Writing data...", warning);
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("update stopped"), std::string::npos) << twice.err;
  EXPECT_EQ(twice.out.find(kCompleted), std::string::npos) << twice.out;
}

TEST_F(DeviceTest, CtrlCBeforeTheTransferStopsAtOnce) {
  if (!InterruptsReachTheTool())
    GTEST_SKIP() << "console control events do not pass between processes here (Wine)";
  // The device takes its time answering the first question, before anything is written.
  const FlashRun run = Run({"--simulate=mode=rawhid,latency-ms=80", "update", Firmware()},
                           "Device firmware version");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.find("press Ctrl-C again"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("update stopped"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace halvane::test
