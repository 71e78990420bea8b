// Get Version on the UI thread: the version line, and the build-time line when asked for.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_harness.h"
#include "protocol/get_version.h"

namespace halvane::test {
namespace {

// What Get Version returns; nullopt: no device was asked.
struct Reading {
  // Timeout is the result expected when the device never answered.
  DeviceResult result;
  std::string version;
  std::string buildTime;
};

// One parameter set: how the harness is arranged and whether the build time is asked for, then
// what must come out. That is the captured standard output, the logged lines, the command bytes
// the keyboard received, and the reading.
struct VersionCase {
  const char* name;
  // Runs on a new harness before RunGetVersion, adding and selecting a device or leaving none.
  std::function<void(EngineHarness&)> arrange;
  bool showBuildTime;
  // Must equal, newline included, what RunGetVersion prints to standard output.
  std::string trace;
  std::vector<ExpectedLine> lines;
  std::vector<uint8_t> commands;  // sent to the keyboard, in order
  std::optional<Reading> reading;
};

// kRead is what a device answering both requests yields. kReadWithoutBuildTime has an empty build
// time, as when the build time is not asked for or gets no usable answer.
const Reading kRead{DeviceResult::Ok, "1.0.2", "2024-05-17 10:21:33"};
const Reading kReadWithoutBuildTime{DeviceResult::Ok, "1.0.2", ""};

// Adds one simulated keyboard, connects and selects it through the given interface. The case fails
// if the selection does not succeed.
void Keyboard(EngineHarness& h, const SimKeyboardConfig& config, SimInterfaceKind select) {
  const auto keyboard = h.AddKeyboard(config);
  h.Connect();
  EXPECT_TRUE(h.Select(keyboard, select));
}

// Starts from the default simulated keyboard and applies one change, so each case states only how
// it differs.
SimKeyboardConfig With(const std::function<void(SimKeyboardConfig&)>& change) {
  SimKeyboardConfig config;
  change(config);
  return config;
}

// Logged lines end with CR LF.
const ExpectedLine kVersion{"Device firmware version: 1.0.2\r\n"};
const ExpectedLine kBuildTime{"Firmware build time: 2024-05-17 10:21:33\r\n"};

class GetVersionTest : public testing::TestWithParam<VersionCase> {};

TEST_P(GetVersionTest, LogsWhatTheSelectedDeviceAnswers) {
  const VersionCase& c = GetParam();
  DebugSettings settings;
  // Set before the harness is built, because the harness takes the settings when it is
  // constructed.
  settings.ShowFirmwareBuildTime = c.showBuildTime;
  EngineHarness h(settings);
  c.arrange(h);

  // Output is captured only around the call, so whatever arrange printed is not compared.
  testing::internal::CaptureStdout();
  const std::optional<FirmwareVersionReading> reading = RunGetVersion(h.context, h.link);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), c.trace);

  // Fields are compared only when both sides hold a reading; the ASSERT stops the test before
  // c.reading is dereferenced while empty.
  ASSERT_EQ(reading.has_value(), c.reading.has_value());
  if (reading) {
    EXPECT_EQ(reading->result, c.reading->result);
    EXPECT_EQ(reading->version, c.reading->version);
    EXPECT_EQ(reading->buildTime, c.reading->buildTime);
  }

  EXPECT_EQ(h.Lines(), c.lines);
  std::vector<uint8_t> commands;
  // Commands are read from the first simulated device's request log only when the HID manager has
  // an entry; otherwise the list stays empty.
  if (!h.context.hidManager.Entries().empty()) {
    for (const SimRequestRecord& request : h.bus.Status(0).requests) {
      // The first payload byte of each request is taken as its command, which keeps the order the
      // keyboard received them in.
      commands.push_back(request.payload[0]);
    }
  }
  EXPECT_EQ(commands, c.commands);
}

// Each case runs under its own name as the test name.
INSTANTIATE_TEST_SUITE_P(
    Devices, GetVersionTest,
    testing::Values(VersionCase{"WithBuildTime",
                                [](EngineHarness& h) { Keyboard(h, {}, SimInterfaceKind::Vendor); },
                                true,
                                "cnt: 1\n",
                                {kVersion, kBuildTime},
                                {0x60, 0x6F},
                                kRead},
                    VersionCase{"BuildTimeNotAskedFor",
                                [](EngineHarness& h) { Keyboard(h, {}, SimInterfaceKind::Vendor); },
                                false,
                                "cnt: 1\n",
                                {kVersion},
                                {0x60},
                                kReadWithoutBuildTime},
                    VersionCase{"RawHidDevice",
                                [](EngineHarness& h) {
                                  // The same keyboard with raw HID as well, selected through that
                                  // interface. Only its expected trace differs from the vendor
                                  // case.
                                  Keyboard(h, With([](auto& c) { c.hasRawHid = true; }),
                                           SimInterfaceKind::RawHid);
                                },
                                true,
                                "cnt: 2\n",
                                {kVersion, kBuildTime},
                                {0x60, 0x6F},
                                kRead},
                    VersionCase{"BuildTimeUnanswered",
                                [](EngineHarness& h) {
                                  Keyboard(h, With([](auto& c) {
                                             // The keyboard ignores 0x6F, so the version line is
                                             // logged alone and the build time stays empty, though
                                             // both commands were sent.
                                             c.faults.commandFaults = {SimCommandFault::Drop(0x6F)};
                                           }),
                                           SimInterfaceKind::Vendor);
                                },
                                true,
                                "cnt: 1\n",
                                {kVersion},
                                {0x60, 0x6F},
                                kReadWithoutBuildTime},
                    // A firmware that does not know 0x6F answers with its "unknown command" status;
                    // the bytes after that status must not be shown as a build time.
                    VersionCase{"BuildTimeUnknownToTheFirmware",
                                [](EngineHarness& h) {
                                  // With no build time configured, the outcome must match a
                                  // dropped request: the version line only, and an empty build
                                  // time.
                                  Keyboard(h, With([](auto& c) { c.buildTime.reset(); }),
                                           SimInterfaceKind::Vendor);
                                },
                                true,
                                "cnt: 1\n",
                                {kVersion},
                                {0x60, 0x6F},
                                kReadWithoutBuildTime},
                    VersionCase{"DeviceNotAnswering",
                                [](EngineHarness& h) {
                                  // With both requests dropped, the version line is still logged
                                  // with nothing after the colon, and the reading reports Timeout.
                                  Keyboard(h, With([](auto& c) {
                                             c.faults.commandFaults = {SimCommandFault::Drop(0x60),
                                                                       SimCommandFault::Drop(0x6F)};
                                           }),
                                           SimInterfaceKind::Vendor);
                                },
                                true,
                                "cnt: 1\n",
                                {{"Device firmware version: \r\n"}},
                                {0x60, 0x6F},
                                Reading{DeviceResult::Timeout, "", ""}},
                    VersionCase{"NoDevice",
                                [](EngineHarness& h) { h.Connect(); },
                                true,
                                "cnt: 0\n",
                                {},
                                {},
                                std::nullopt},
                    VersionCase{"NothingSelected",
                                [](EngineHarness& h) {
                                  // A device exists, but the selection is cleared afterwards. No
                                  // command is sent and no reading comes back, though the trace is
                                  // the same as with a selected vendor device.
                                  Keyboard(h, {}, SimInterfaceKind::Vendor);
                                  h.context.hidManager.SetSelectedDevice(nullptr);
                                },
                                true,
                                "cnt: 1\n",
                                {},
                                {},
                                std::nullopt}),
    [](const testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvane::test
