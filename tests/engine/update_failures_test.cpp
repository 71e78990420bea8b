// What the user sees of each way an update can end: the posted states and every log line, with
// its colour and time stamp.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_harness.h"

namespace halvane::test {
namespace {

using Arrange = std::function<std::string(EngineHarness&)>;

// Sets up a keyboard that does not ask for its bootloader, so the cases built on it never log the
// switching line and end, or complete, without a bootloader.
SimKeyboardConfig InPlace() {
  SimKeyboardConfig config;
  config.asksForBootloader = false;
  return config;
}

// Starts from InPlace, so the change only adds to the in-place setup and can still undo any of it.
SimKeyboardConfig InPlaceWith(const std::function<void(SimKeyboardConfig&)>& change) {
  SimKeyboardConfig config = InPlace();
  change(config);
  return config;
}

// A 40-byte raw image for the model and version the file is checked against; the cases that expect
// completion rely on it matching the simulated keyboard.
std::vector<uint8_t> DefaultRaw() {
  return RawImage(kModel, kFileVersion, 40);
}

// The same model and version wrapped in a container around 40 bytes of 0x5A; CorruptContainer
// flips its last byte to make the payload check fail.
std::vector<uint8_t> DefaultContainer() {
  return ContainerFile(kModel, kFileVersion, std::vector<uint8_t>(40, 0x5A));
}

// One keyboard, its vendor interface selected.
Arrange Keyboard(SimKeyboardConfig config, std::vector<uint8_t> file = DefaultRaw(),
                 std::string name = "fw.bin") {
  // Captures config, file and name by value, because the cases are built once at instantiation and
  // this lambda runs later, after this call has returned. A failed selection is EXPECT, not
  // ASSERT, since ASSERT_* can only be used in functions returning void.
  return [=](EngineHarness& h) {
    const auto keyboard = h.AddKeyboard(config);
    h.Connect();
    EXPECT_TRUE(h.Select(keyboard, SimInterfaceKind::Vendor));
    return h.WriteFile(name, file);
  };
}

// The selected keyboard asks for its bootloader and never comes back; another keyboard, already
// in its bootloader, is plugged into the same socket while the worker waits, and the worker
// takes that one.
Arrange ForeignBootloader(SimKeyboardConfig bootloader, std::vector<uint8_t> file = DefaultRaw(),
                          std::string name = "fw.bin") {
  // Captures by value for the same reason as Keyboard: the Arrange runs long after this call.
  return [=](EngineHarness& h) {
    SimKeyboardConfig selected;
    selected.faults.bootloaderNeverReturns = true;
    const auto keyboard = h.AddKeyboard(selected);
    SimKeyboardConfig other = bootloader;
    other.startStage = SimStage::Bootloader;
    const auto late = h.AddKeyboard(other);
    // Unplugged before Connect so its arrival comes only once the worker has switched and is
    // waiting.
    h.bus.Unplug(late);
    // Plugged into the socket the selected keyboard sits in.
    h.bus.SetPort(keyboard, 4);
    h.bus.SetPort(late, 4);
    h.Connect();
    EXPECT_TRUE(h.Select(keyboard, SimInterfaceKind::Vendor));
    // Captures h by reference, which outlives the Update call, and late by value. The replug
    // happens each time state 3 is posted; in the cases using this, state 3 comes once, so the
    // foreign bootloader arrives while the worker waits for the selected keyboard.
    h.onState = [&h, late](uint64_t state) {
      if (state == 3)
        h.bus.Replug(late);
    };
    return h.WriteFile(name, file);
  };
}

// Unlike InPlaceWith, this starts from the default config, so the keyboard still asks for its
// bootloader and the run goes through the switch.
SimKeyboardConfig With(const std::function<void(SimKeyboardConfig&)>& change) {
  SimKeyboardConfig config;
  change(config);
  return config;
}

// With this set, a blue "Bootloader model" line follows kConnected, as BootloaderModelShown and
// IncorrectBootloader expect; the other cases leave it off and never see that line.
DebugSettings ShowBootloaderModel() {
  DebugSettings settings;
  settings.ShowBootloaderModel = true;
  return settings;
}

// One ending: arrange builds the bus and returns the firmware path; states are the posted states
// in order; lines are every log line expected, and an empty list means nothing was logged.
struct OutcomeCase {
  const char* name;
  Arrange arrange;
  DebugSettings settings;
  std::vector<uint64_t> states;
  std::vector<ExpectedLine> lines;
};

class UpdateOutcomeTest : public testing::TestWithParam<OutcomeCase> {};

// The same checks run for every ending, so a case only has to state what differs: its arrangement,
// its settings, its states and its lines.
TEST_P(UpdateOutcomeTest, PostsTheStatesAndLogsTheLines) {
  const OutcomeCase& c = GetParam();
  // The case's settings go into the harness before arrange runs, since the context is built with
  // them.
  EngineHarness h(c.settings);
  // Arrange adds the keyboards, connects and selects; Update must come after, because it starts
  // the run on whatever is selected then.
  const std::string path = c.arrange(h);
  h.Update(path);
  EXPECT_EQ(h.states, c.states);
  // "{path}" in an expected line stands for the file the case made.
  std::vector<ExpectedLine> expected = c.lines;
  // Only the first "{path}" in each line is replaced, since find returns its first position and 6
  // is that marker's length; no expected line holds it twice.
  for (ExpectedLine& line : expected) {
    if (const size_t at = line.text.find("{path}"); at != std::string::npos)
      line.text.replace(at, 6, path);
  }
  EXPECT_EQ(h.Lines(), expected);
  // Whatever the ending, the worker leaves nothing behind.
  EXPECT_EQ(h.context.state.load(), UpdateState::Idle);
  EXPECT_FALSE(h.session.Running());
  EXPECT_FALSE(h.context.image.hasData);
  // Completed must match whether the last expected line is kCompleted; the emptiness check comes
  // first so back() is never called on an empty list, as in NoSelectedDevice.
  EXPECT_EQ(h.Completed(), !c.lines.empty() && c.lines.back() == kCompleted);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, UpdateOutcomeTest,
    testing::Values(
        OutcomeCase{"FileMissing",
                    [](EngineHarness& h) {
                      // In place, so a failure to open the file ends the run before any state past
                      // 1 is posted.
                      const auto keyboard = h.AddKeyboard(InPlace());
                      h.Connect();
                      EXPECT_TRUE(h.Select(keyboard, SimInterfaceKind::Vendor));
                      // Writes an empty file only to get a path inside the test directory, then
                      // appends a suffix so the path names a file that does not exist; the
                      // expected line then shows that full path.
                      return h.WriteFile("unused.bin", {}) + ".missing";
                    },
                    {},
                    {1, 0},
                    {{"Failed to open file！", kLogColorRed}, {"{path}: not found"}}},
        OutcomeCase{"CorruptContainer",
                    [](EngineHarness& h) {
                      // The container is built correctly and then damaged, so the open fails on
                      // the payload check rather than on the container's layout.
                      std::vector<uint8_t> file = DefaultContainer();
                      // XOR with 0xFF changes the last byte whatever its value: 0x5A becomes 0xA5.
                      file.back() ^= 0xFF;
                      return Keyboard(InPlace(), file, "fw.dfw")(h);
                    },
                    {},
                    {1, 0},
                    {{"Failed to open file！", kLogColorRed},
                     {"{path}: payload check failed (the firmware inside the container is "
                      "damaged)"}}},
        OutcomeCase{"OtherModel",
                    Keyboard(InPlace(), RawImage("HV-K99", kFileVersion, 40)),
                    {},
                    {1, 0},
                    {{"This file is not compatible with current device.\r\n", kLogColorRed, false},
                     {"The file is for model \"HV-K99\", the device is \"HV-K75\""}}},
        OutcomeCase{"NoIdentityBlock",
                    Keyboard(InPlace(), std::vector<uint8_t>(40, 0x11)),
                    {},
                    {1, 0},
                    {{"This file is not compatible with current device.\r\n", kLogColorRed, false},
                     {"{path}: has no identity block (the \"DVFWID\" marker with the model and "
                      "version), so the model it is for is unknown"}}},
        OutcomeCase{"NoSelectedDevice",
                    [](EngineHarness& h) {
                      // The keyboard is present, but the selection is cleared after Connect, so
                      // the run has no device to talk to; it posts 1 and 0 and logs no line at
                      // all.
                      h.AddKeyboard(InPlace());
                      h.Connect();
                      h.context.hidManager.SetSelectedDevice(nullptr);
                      return h.WriteFile("fw.bin", DefaultRaw());
                    },
                    {},
                    {1, 0},
                    {}},
        OutcomeCase{"DeviceInfoUnanswered",
                    Keyboard(InPlaceWith([](auto& c) {
                      // The keyboard drops every request with this command byte, so the run ends
                      // after state 1 with nothing logged.
                      c.faults.commandFaults = {SimCommandFault::Drop(0x60)};
                    })),
                    {},
                    {1, 0},
                    {}},
        OutcomeCase{
            "EmptyModelOnBothSides",
            Keyboard(InPlaceWith([](auto& c) { c.model = ""; }), std::vector<uint8_t>(40, 0x11)),
            {},
            kDirectStates,
            Concat({PreambleLines(""), {kStarted, kWriting, kChecking, kCompleted}})},
        OutcomeCase{"DfuInfoUnansweredByDevice",
                    Keyboard(InPlaceWith([](auto& c) {
                      // Dropping this command byte lets the preamble lines through and then ends
                      // the run after state 2, with no red line.
                      c.faults.commandFaults = {SimCommandFault::Drop(0x61)};
                    })),
                    {},
                    {1, 2, 0},
                    PreambleLines()},
        OutcomeCase{"UnknownProtocol",
                    Keyboard(InPlaceWith([](auto& c) { c.applicationMajor = 3; })),
                    {},
                    {1, 2, 0},
                    Concat({PreambleLines(), {{"Unknown protocol version", kLogColorRed}}})},
        OutcomeCase{"ProtocolTwo",
                    Keyboard(InPlaceWith([](auto& c) { c.applicationMajor = 2; })),
                    {},
                    kDirectStates,
                    Concat({PreambleLines(), {kStarted, kWriting, kChecking, kCompleted}})},
        OutcomeCase{"ContainerModeUnsupported",
                    Keyboard(InPlaceWith([](auto& c) { c.supportedModes = 0; }), DefaultContainer(),
                             "fw.dfw"),
                    {},
                    {1, 2, 0},
                    Concat({PreambleLines(), {{"Unsupport update mode", kLogColorRed}}})},
        OutcomeCase{"RawImageWhateverModesSupported",
                    Keyboard(InPlaceWith([](auto& c) { c.supportedModes = 0; })),
                    {},
                    kDirectStates,
                    Concat({PreambleLines(), {kStarted, kWriting, kChecking, kCompleted}})},
        OutcomeCase{"UpdateModeRefused",
                    Keyboard(InPlaceWith([](auto& c) {
                      // Refuse, unlike Drop, sends a reply that turns the request down, so the run
                      // gets as far as posting 6 before it logs the failure.
                      c.faults.commandFaults = {SimCommandFault::Of(SimReplyFault::Refuse, 0x62)};
                    })),
                    {},
                    {1, 2, 6, 0},
                    Concat({PreambleLines(), {{"Set update mode failed", kLogColorRed}}})},
        OutcomeCase{"BeginUnanswered",
                    Keyboard(InPlaceWith(
                        [](auto& c) { c.faults.commandFaults = {SimCommandFault::Drop(0x63)}; })),
                    {},
                    {1, 2, 6, 7, 0},
                    Concat({PreambleLines(), {kStarted, {"Begin update failed", kLogColorRed}}})},
        OutcomeCase{
            "VerifyUnanswered",
            Keyboard(InPlaceWith(
                [](auto& c) { c.faults.commandFaults = {SimCommandFault::Drop(0x65)}; })),
            {},
            {1, 2, 6, 7, 8, 9, 0},
            Concat({PreambleLines(),
                    {kStarted, kWriting, kChecking, {"CRC32 check failed", kLogColorRed}}})},
        OutcomeCase{"BootloaderNeverComes",
                    Keyboard(With([](auto& c) { c.faults.bootloaderNeverReturns = true; })),
                    {},
                    {1, 2, 3, 0},
                    Concat({PreambleLines(),
                            {kSwitching, {"Switch to bootloader timeout", kLogColorRed}}})},
        OutcomeCase{"BootloaderModelShown",
                    Keyboard(SimKeyboardConfig{}),
                    ShowBootloaderModel(),
                    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 0},
                    Concat({PreambleLines(),
                            {kSwitching,
                             kConnected,
                             {"Bootloader model: HV-K75: file: HV-K75\r\n", kLogColorBlue, false},
                             kStarted,
                             kWriting,
                             kChecking,
                             kCompleted}})},
        OutcomeCase{"IncorrectBootloader",
                    ForeignBootloader(With([](auto& c) { c.model = "HV-K99"; })),
                    ShowBootloaderModel(),
                    {1, 2, 3, 4, 0},
                    Concat({PreambleLines(),
                            {kSwitching,
                             kConnected,
                             {"Bootloader model: HV-K99: file: HV-K75\r\n", kLogColorBlue, false},
                             {"Incorrect bootloader", kLogColorRed}}})},
        OutcomeCase{"UnknownDfuVersion",
                    ForeignBootloader(With([](auto& c) { c.bootloaderMinor = 1; })),
                    {},
                    {1, 2, 3, 4, 5, 0},
                    Concat({PreambleLines(),
                            {kSwitching, kConnected, {"Unknow DFU version", kLogColorRed}}})},
        OutcomeCase{"DfuInfoUnansweredByBootloader",
                    ForeignBootloader(With(
                        [](auto& c) { c.faults.commandFaults = {SimCommandFault::Drop(0x61)}; })),
                    {},
                    {1, 2, 3, 4, 5, 0},
                    Concat({PreambleLines(), {kSwitching, kConnected}})},
        OutcomeCase{"ContainerModeUnsupportedByBootloader",
                    ForeignBootloader(With([](auto& c) { c.supportedModes = 0; }),
                                      DefaultContainer(), "fw.DFW"),
                    {},
                    {1, 2, 3, 4, 5, 0},
                    Concat({PreambleLines(), {kSwitching, kConnected}})}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvane::test
