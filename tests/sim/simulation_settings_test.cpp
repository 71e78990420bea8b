/*
 * Checks that comma-separated setting text parses into SimulationSettings, and that each key is
 * accepted and appears in the help and the README. It also checks that malformed text is refused
 * with a message naming the offending key or value. Parsed settings are then turned into a
 * SimulatedBus on a ManualClock and driven through Host transactions. These show that the chosen
 * interface, minor and each fault setting reach the simulated keyboard. The last tests cover
 * ';'-separated text, where each non-empty part is a keyboard and errors name the part by its
 * 1-based number.
 */
#include "hid/sim/simulation_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "base/clock.h"
#include "host_side.h"

namespace halvane::sim_test {
namespace {

TEST(SimulationSettingsTest, DefaultsAreAVendorKeyboardAskingForItsBootloader) {
  // Both empty text and text holding only spaces and empty comma entries must parse to the
  // defaults, so blank entries are not errors.
  for (const char* text : {"", " , ,"}) {
    std::string error;
    const std::optional<SimulationSettings> s = ParseSimulationSettings(text, &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->mode, SimulationSettings::Mode::Vendor);
    EXPECT_EQ(s->model, "HV-K75");
    EXPECT_EQ(s->version, "1.0.2");
    EXPECT_EQ(s->minor, 1);
    EXPECT_EQ(s->modes, 0x01);
    EXPECT_EQ(s->dropEvery, 0u);
    EXPECT_FALSE(s->noReturn);
    EXPECT_EQ(s->latencyMs, 0u);
    EXPECT_EQ(s->pullAfter, 0u);
  }
}

TEST(SimulationSettingsTest, EveryKeyIsRead) {
  std::string error;
  // The space after the first comma must be tolerated, the version is kept as text with its
  // leading zeros, and the repeated deny key accumulates in the order given.
  const std::optional<SimulationSettings> s = ParseSimulationSettings(
      "mode=rawhid, model=HV-M20,version=00002.1,minor=0,modes=0x03,drop-every=7,no-return,"
      "latency-ms=25,pull-after=9,deny=bootloader,deny=vendor,mute=bootloader,count=3,port=7",
      &error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->mode, SimulationSettings::Mode::RawHid);
  EXPECT_EQ(s->model, "HV-M20");
  EXPECT_EQ(s->version, "00002.1");
  EXPECT_EQ(s->minor, 0);
  EXPECT_EQ(s->modes, 0x03);
  EXPECT_EQ(s->dropEvery, 7u);
  EXPECT_TRUE(s->noReturn);
  EXPECT_EQ(s->latencyMs, 25u);
  EXPECT_EQ(s->pullAfter, 9u);
  EXPECT_EQ(s->deny, (std::vector<SimInterfaceKind>{SimInterfaceKind::Bootloader,
                                                    SimInterfaceKind::Vendor}));
  // The deny list must come through unchanged as the keyboard's denied interfaces.
  EXPECT_EQ(MakeKeyboardConfig(*s).faults.deniedInterfaces, s->deny);
  EXPECT_EQ(s->mute, std::vector<SimInterfaceKind>{SimInterfaceKind::Bootloader});
  EXPECT_EQ(s->count, 3u);
  EXPECT_EQ(s->port, 7u);
}

// Users learn the keys from the programs' help and the README; a key missing there is a fault
// only a user trying it meets.
TEST(SimulationSettingsTest, TheHelpAndTheReadmeNameEveryKey) {
  std::set<std::string> keys;
  for (const std::string_view key : SimulationSettingKeys()) {
    keys.emplace(key);
    std::string error;
    (void)ParseSimulationSettings(std::string(key) + "=?", &error);
    EXPECT_EQ(error.find("unknown setting"), std::string::npos) << key << ": " << error;
    // Each key must begin a help line indented by two spaces.
    EXPECT_NE(SimulationSettingsHelp().find("\n  " + std::string(key)), std::string::npos) << key;
  }
  // The keys of EveryKeyIsRead, which uses them all.
  EXPECT_EQ(keys, (std::set<std::string>{"mode", "model", "version", "minor", "modes", "drop-every",
                                         "no-return", "latency-ms", "pull-after", "deny", "mute",
                                         "count", "port"}));
  // The "\n  " search in the loop cannot match the first help line, so this covers the key printed
  // first.
  EXPECT_TRUE(SimulationSettingsHelp().starts_with("  mode="));

#ifdef HALVANE_README
  // The README check runs only when the build defines its path.
  std::ifstream file(HALVANE_README);
  ASSERT_TRUE(file) << HALVANE_README;
  const std::string readme((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
  for (const std::string& key : keys)
    EXPECT_NE(readme.find("| `" + key), std::string::npos) << key;
#endif
}

struct BadCase {
  const char* name;
  const char* text;
  const char* mentions;  // what the message must point at
  // Lets gtest print the case name in failure output instead of the struct's raw bytes.
  friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }
};

class BadSettingsTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadSettingsTest, RefusedWithAMessage) {
  std::string error;
  EXPECT_FALSE(ParseSimulationSettings(GetParam().text, &error));
  EXPECT_NE(error.find(GetParam().mentions), std::string::npos) << error;
  // A null error pointer must still give a refusal rather than needing a message buffer.
  EXPECT_FALSE(ParseSimulationSettings(GetParam().text, nullptr));
}

// Among the bounds shown, minor=256 is one past the byte range, an 11-character model and a
// 21-character version are too long, and "5ms" fails on its trailing characters. The final lambda
// names each instance after its name field.
INSTANTIATE_TEST_SUITE_P(
    Settings, BadSettingsTest,
    ::testing::Values(
        BadCase{"UnknownKey", "colour=red", "colour"}, BadCase{"UnknownMode", "mode=usb", "usb"},
        BadCase{"UnknownDeniedInterface", "deny=keyboard", "keyboard"},
        BadCase{"MinorOutOfRange", "minor=256", "minor"},
        BadCase{"NotANumber", "drop-every=often", "drop-every"},
        BadCase{"TrailingGarbage", "latency-ms=5ms", "latency-ms"},
        BadCase{"EmptyNumber", "modes=", "modes"}, BadCase{"NegativeNumber", "minor=-1", "minor"},
        BadCase{"MissingValue", "model", "model"},
        BadCase{"FlagWithValue", "no-return=1", "no-return"},
        BadCase{"ModelTooLongForTheReply", "model=ABCDEFGHIJK", "model"},
        BadCase{"VersionTooLongForTheReply", "version=123456789012345678901", "version"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FactoryCase {
  const char* name;
  const char* settings;
  SimInterfaceKind shown;
  uint8_t minor;
  uint8_t lengthByte;
  friend void PrintTo(const FactoryCase& c, std::ostream* os) { *os << c.name; }
};

class MakeSimulatedBusTest : public ::testing::TestWithParam<FactoryCase> {};

TEST_P(MakeSimulatedBusTest, ShowsTheOneInterfaceAskedFor) {
  ManualClock clock;
  const std::optional<SimulationSettings> settings =
      ParseSimulationSettings(GetParam().settings, nullptr);
  ASSERT_TRUE(settings);
  std::unique_ptr<SimulatedBus> bus = MakeSimulatedBus(*settings, clock);
  const std::optional<std::vector<HidInterfaceSlot>> slots = bus->ListInterfaces();
  ASSERT_TRUE(slots);
  ASSERT_EQ(slots->size(), 1u);
  // The single slot must be keyboard 0's path for the interface kind the mode selects.
  EXPECT_EQ((*slots)[0].path, bus->PathOf(0, GetParam().shown));

  Host host(bus->Open((*slots)[0].path), GetParam().shown);
  const std::optional<ReportBytes> r = host.Transact({0x61});
  ASSERT_TRUE(r);
  // The byte at index 3 of the reply is 10 for the plain vendor keyboard and 9 for the rawhid and
  // bootloader modes.
  EXPECT_EQ((*r)[3], GetParam().lengthByte);
  // The minor from the settings sits five bytes past the host's base offset, for example 2 in the
  // RawHid case.
  EXPECT_EQ((*r)[host.base() + 5], GetParam().minor);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, MakeSimulatedBusTest,
    ::testing::Values(FactoryCase{"Plain", "", SimInterfaceKind::Vendor, 1, 10},
                      FactoryCase{"RawHid", "mode=rawhid,minor=2", SimInterfaceKind::RawHid, 2, 9},
                      FactoryCase{"Bootloader", "mode=bootloader,minor=1",
                                  SimInterfaceKind::Bootloader, 1, 9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MakeSimulatedBusTest, FaultSettingsReachTheKeyboard) {
  ManualClock clock;
  const std::unique_ptr<SimulatedBus> bus = MakeSimulatedBus(
      *ParseSimulationSettings("mode=bootloader,minor=1,drop-every=2,latency-ms=30", nullptr),
      clock);
  Host host(bus->Open(bus->PathOf(0, SimInterfaceKind::Bootloader)), SimInterfaceKind::Bootloader);
  const Clock::TimePoint start = clock.Now();
  ASSERT_TRUE(host.Transact({0x63, 0x01}));
  // One transaction advances the manual clock by 60 ms, twice the 30 ms latency setting.
  EXPECT_EQ(clock.Now() - start, std::chrono::milliseconds(60));
  EXPECT_TRUE(host.Transact({0x64, 0x00, 0x01, 0xAA}));
  EXPECT_FALSE(host.Transact({0x64, 0x00, 0x02, 0xBB}));
  EXPECT_TRUE(host.Transact({0x64, 0x01, 0x02, 0xBB}));
  // Block writes are counted within each transfer: the second of the next one is lost too.
  ASSERT_TRUE(host.Transact({0x63, 0x01}));
  EXPECT_TRUE(host.Transact({0x64, 0x00, 0x01, 0xAA}));
  EXPECT_FALSE(host.Transact({0x64, 0x00, 0x02, 0xBB}));
}

// A muted bootloader takes every request and answers none; a denied interface is described
// but not opened, and says why.
TEST(MakeSimulatedBusTest, MuteAndDenyReachTheKeyboard) {
  ManualClock clock;
  const std::unique_ptr<SimulatedBus> muted =
      MakeSimulatedBus(*ParseSimulationSettings("mode=bootloader,mute=bootloader", nullptr), clock);
  Host host(muted->Open(muted->PathOf(0, SimInterfaceKind::Bootloader)),
            SimInterfaceKind::Bootloader);
  // Every command tried, including the one that starts a transfer, goes unanswered.
  for (uint8_t command : {0x60, 0x61, 0x63})
    EXPECT_FALSE(host.Transact({command})) << int{command};

  const std::unique_ptr<SimulatedBus> denied =
      MakeSimulatedBus(*ParseSimulationSettings("deny=vendor", nullptr), clock);
  const std::string path = denied->PathOf(0, SimInterfaceKind::Vendor);
  EXPECT_TRUE(denied->Describe(path));
  EXPECT_FALSE(denied->LastOpenDeniedAccess());
  EXPECT_EQ(denied->Open(path), nullptr);
  EXPECT_TRUE(denied->LastOpenDeniedAccess());
}

TEST(MakeSimulatedBusTest, PullAfterRemovesTheKeyboardAfterThatBlockWrite) {
  ManualClock clock;
  const std::unique_ptr<SimulatedBus> bus = MakeSimulatedBus(
      *ParseSimulationSettings("mode=bootloader,minor=1,pull-after=2", nullptr), clock);
  Host host(bus->Open(bus->PathOf(0, SimInterfaceKind::Bootloader)), SimInterfaceKind::Bootloader);
  // The count starts with each transfer: a block written before it does not bring the pull on.
  ASSERT_TRUE(host.Transact({0x63, 0x01}));
  // This write falls in the first transfer, so it does not count toward the pull in the second.
  EXPECT_TRUE(host.Transact({0x64, 0x00, 0x01, 0x99}));
  ASSERT_TRUE(host.Transact({0x63, 0x01}));
  EXPECT_TRUE(host.Transact({0x64, 0x00, 0x01, 0xAA}));
  // The second block of this transfer triggers the pull: the write gets no reply and keyboard 0
  // reports itself detached.
  EXPECT_FALSE(host.Transact({0x64, 0x00, 0x02, 0xBB}));
  EXPECT_FALSE(bus->Status(0).attached);
  // The flash holds 0xAA and 0xBB, so both writes of the second transfer landed and the earlier
  // 0x99 does not remain.
  EXPECT_EQ(bus->Status(0).flash, Bytes({0xAA, 0xBB})) << "written before the cable came out";
}

}  // namespace
}  // namespace halvane::sim_test

namespace halvane::sim_test {
namespace {

// Several keyboards: each part between ';' is one keyboard's settings (count=N of them), so
// that one of a batch can carry a fault; text without ';' reads as it always has.
TEST(SimulatedKeyboardsTest, EachPartIsAKeyboardAndCountRepeatsIt) {
  // In the last row, count=2 makes keyboards 0 and 1 and the HV-K61 part makes keyboard 2. The
  // empty part between ";;" adds nothing, and the port=0 part becomes keyboard 3. Default ports
  // follow position from 1, port=0 gives an empty port, and paths lowercase the model.
  const struct {
    const char* text;
    std::vector<std::string> paths;  // of the bus made from it, in order
    std::vector<std::string> ports;
  } rows[] = {
      {"", {"sim://hv-k75/0/vendor"}, {"1"}},
      {"latency-ms=1", {"sim://hv-k75/0/vendor"}, {"1"}},
      {"count=3",
       {"sim://hv-k75/0/vendor", "sim://hv-k75/1/vendor", "sim://hv-k75/2/vendor"},
       {"1", "2", "3"}},
      {"count=2;model=HV-K61,mode=bootloader;;port=0",
       {"sim://hv-k75/0/vendor", "sim://hv-k75/1/vendor", "sim://hv-k61/2/bootloader",
        "sim://hv-k75/3/vendor"},
       {"1", "2", "3", ""}},
  };
  for (const auto& row : rows) {
    std::string error;
    const auto keyboards = ParseSimulatedKeyboards(row.text, &error);
    ASSERT_TRUE(keyboards) << row.text << ": " << error;
    ManualClock clock;
    const std::unique_ptr<SimulatedBus> bus = MakeSimulatedBus(*keyboards, clock);
    const auto slots = bus->ListInterfaces();
    ASSERT_TRUE(slots);
    std::vector<std::string> paths;
    std::vector<std::string> ports;
    for (const HidInterfaceSlot& slot : *slots) {
      paths.push_back(slot.path);
      // Ports are looked up per listed path, so their order follows the bus listing.
      ports.push_back(bus->PortOf(slot.path));
    }
    EXPECT_EQ(paths, row.paths) << row.text;
    EXPECT_EQ(ports, row.ports) << row.text;
  }
}

TEST(SimulatedKeyboardsTest, AFaultyPartIsNamedByItsNumber) {
  // Errors are numbered by part, not by keyboard: "count=2;colour=red" blames keyboard 2 even
  // though it is the third board. count=0 has no part prefix, and 65 is refused as a bad count.
  const struct {
    const char* text;
    const char* said;
  } rows[] = {
      {"count=2;colour=red", "keyboard 2: unknown setting 'colour'"},
      {"count=0", "count is at least 1"},
      {"count=65;", "keyboard 1: bad number for count"},
      {"model=A;;port=x", "keyboard 3: bad number for port"},
  };
  for (const auto& row : rows) {
    std::string error;
    EXPECT_FALSE(ParseSimulatedKeyboards(row.text, &error)) << row.text;
    // rfind at position 0 checks that the message starts with the expected text.
    EXPECT_EQ(error.rfind(row.said, 0), 0u) << row.text << ": " << error;
  }
}

}  // namespace
}  // namespace halvane::sim_test
