// The device program's parts that need no /dev/uhid: the descriptors it hands the kernel, the
// records it exchanges with it, and when the emulated keyboard answers and switches firmware.
// The program itself runs against the real kernel in the QEMU test (scripts/kernel-test.sh).

#include <gtest/gtest.h>
#include <linux/input.h>

#include <optional>
#include <string>
#include <vector>

#include "hid/linux/report_numbering.h"
#include "host_side.h"
#include "uhid/report_descriptors.h"
#include "uhid/uhid_events.h"
#include "uhid/uhid_keyboard.h"

namespace halvane {
namespace {

using sim_test::RequestReport;
using std::chrono::milliseconds;

// Fills each byte with `first` plus its index, wrapping at 256 through the cast. Counting(0xB1)
// gives 0xB1, 0xB2, 0xB3, and so on, so the leading byte, which the tests treat as the report ID,
// differs from every byte after it.
ReportArray Counting(uint8_t first) {
  ReportArray report{};
  for (size_t i = 0; i < report.size(); ++i)
    report[i] = static_cast<uint8_t>(first + i);
  return report;
}

// The backend decides from the published descriptor whether input reports carry their ID; the
// descriptors must say what the keyboard actually sends.
TEST(UhidReportDescriptorTest, NumberingAgreesWithTheReportsSent) {
  // Vendor and Bootloader must come out Numbered and RawHid Unnumbered. If the descriptor
  // disagreed with what the keyboard sends, the backend would strip or keep the first byte
  // wrongly.
  EXPECT_EQ(ReportNumberingFromDescriptor(UhidReportDescriptor(SimInterfaceKind::Vendor)),
            ReportNumbering::Numbered);
  EXPECT_EQ(ReportNumberingFromDescriptor(UhidReportDescriptor(SimInterfaceKind::Bootloader)),
            ReportNumbering::Numbered);
  EXPECT_EQ(ReportNumberingFromDescriptor(UhidReportDescriptor(SimInterfaceKind::RawHid)),
            ReportNumbering::Unnumbered);
  // The composite node: key reports and the vendor collection's reports each carry their ID.
  EXPECT_EQ(ReportNumberingFromDescriptor(UhidReportDescriptor(SimInterfaceKind::Vendor, true)),
            ReportNumbering::Numbered);
  // The composite flag makes no difference for RawHid: its descriptor is the same byte for byte
  // with or without it.
  EXPECT_EQ(UhidReportDescriptor(SimInterfaceKind::RawHid, true),
            UhidReportDescriptor(SimInterfaceKind::RawHid));
}

// Checks the UHID_CREATE2 record for each interface: the vendor is the same in every row, only the
// bootloader row has its own product and name, and phys comes back exactly as passed.
TEST(UhidEventsTest, CreateNamesTheMakersDevice) {
  const SimulatedKeyboard keyboard{SimKeyboardConfig{}};
  const struct {
    SimInterfaceKind interface;
    uint32_t product;
    const char* name;
  } rows[] = {
      {SimInterfaceKind::Vendor, 0x0475, "Halvane HV-K75 Keyboard"},
      {SimInterfaceKind::RawHid, 0x0475, "Halvane HV-K75 Keyboard"},
      {SimInterfaceKind::Bootloader, 0xD000, "Halvane HV-K75 Bootloader"},
  };
  for (const auto& row : rows) {
    // "uhid-test/1" is the physical path handed in, and it is read back from create2.phys below.
    const uhid_event event = MakeCreateEvent(keyboard, row.interface, "uhid-test/1");
    EXPECT_EQ(event.type, UHID_CREATE2);
    EXPECT_EQ(event.u.create2.vendor, 0x2B71u);
    EXPECT_EQ(event.u.create2.product, row.product);
    // name and phys are fixed-size byte arrays in the kernel record, hence the cast. EXPECT_STREQ
    // reads each one up to its NUL.
    EXPECT_STREQ(reinterpret_cast<const char*>(event.u.create2.name), row.name);
    EXPECT_STREQ(reinterpret_cast<const char*>(event.u.create2.phys), "uhid-test/1");
    // The updater takes the physical path as the port only for a device on the USB bus.
    EXPECT_EQ(event.u.create2.bus, BUS_USB);
    const std::vector<uint8_t> descriptor = UhidReportDescriptor(row.interface);
    // The size is checked with ASSERT first so that std::equal never compares past the descriptor
    // the record claims to hold.
    ASSERT_EQ(event.u.create2.rd_size, descriptor.size());
    EXPECT_TRUE(std::equal(descriptor.begin(), descriptor.end(), event.u.create2.rd_data));
  }
}

// The same report goes out numbered or unnumbered depending on the interface.
TEST(UhidEventsTest, InputReportsLoseTheIdOnlyWhereTheDeviceNumbersNone) {
  const ReportArray report = Counting(0xB1);
  const uhid_event numbered = MakeInputEvent(SimInterfaceKind::Bootloader, report);
  EXPECT_EQ(numbered.type, UHID_INPUT2);
  // Bootloader reports are numbered, so the event carries every byte of the report, the ID
  // included.
  ASSERT_EQ(numbered.u.input2.size, 33);
  EXPECT_TRUE(std::equal(report.begin(), report.end(), numbered.u.input2.data));

  const uhid_event unnumbered = MakeInputEvent(SimInterfaceKind::RawHid, report);
  // RawHid reports are unnumbered, so the leading byte is dropped and the data starts at report[1]
  // (0xB2 for Counting(0xB1)).
  ASSERT_EQ(unnumbered.u.input2.size, 32);
  EXPECT_TRUE(std::equal(report.begin() + 1, report.end(), unnumbered.u.input2.data));
}

// Builds an event as the kernel would deliver it. `type` defaults to UHID_OUTPUT and is overridden
// only to test rejection. `data` must fit event.u.output.data; the longest write used here is 65
// bytes.
uhid_event OutputEvent(uint8_t rtype, std::vector<uint8_t> data, uint32_t type = UHID_OUTPUT) {
  uhid_event event{};
  event.type = type;
  event.u.output.rtype = rtype;
  event.u.output.size = static_cast<uint16_t>(data.size());
  std::copy(data.begin(), data.end(), event.u.output.data);
  return event;
}

TEST(UhidEventsTest, OutputReportsArriveInTheIdFirstForm) {
  const ReportArray numbered = Counting(0xB2);
  // `full` is the whole numbered report, `withoutId` drops its first byte, and `padded` extends it
  // to 65 bytes with 0xEE.
  const std::vector<uint8_t> full(numbered.begin(), numbered.end());
  const std::vector<uint8_t> withoutId(full.begin() + 1, full.end());
  std::vector<uint8_t> padded = full;
  padded.resize(65, 0xEE);
  // This is the report expected when RawHid receives the write without its leading byte: a 0 is
  // put back in front and the rest is unchanged.
  ReportArray idPutBack = Counting(0xB2);
  idPutBack[0] = 0;
  // This is the report expected for the two-byte write {0xB2, 0xAA}: those two bytes first, zeros
  // after them.
  ReportArray shortPadded{};
  shortPadded[0] = 0xB2;
  shortPadded[1] = 0xAA;

  const struct {
    const char* name;
    SimInterfaceKind interface;
    uhid_event event;
    std::optional<ReportArray> report;
  } rows[] = {
      {"numbered", SimInterfaceKind::Vendor, OutputEvent(UHID_OUTPUT_REPORT, full), Counting(0xB2)},
      // hidraw passes an unnumbered report on with its leading 0; both shapes are taken.
      {"unnumbered with its 0", SimInterfaceKind::RawHid, OutputEvent(UHID_OUTPUT_REPORT, full),
       Counting(0xB2)},
      {"unnumbered without its 0", SimInterfaceKind::RawHid,
       OutputEvent(UHID_OUTPUT_REPORT, withoutId), idPutBack},
      {"longer write", SimInterfaceKind::Vendor, OutputEvent(UHID_OUTPUT_REPORT, padded),
       Counting(0xB2)},
      {"shorter write", SimInterfaceKind::Vendor, OutputEvent(UHID_OUTPUT_REPORT, {0xB2, 0xAA}),
       shortPadded},
      {"empty", SimInterfaceKind::Vendor, OutputEvent(UHID_OUTPUT_REPORT, {}), std::nullopt},
      {"feature report", SimInterfaceKind::Vendor, OutputEvent(UHID_FEATURE_REPORT, full),
       std::nullopt},
      {"not an output", SimInterfaceKind::Vendor, OutputEvent(UHID_OUTPUT_REPORT, full, UHID_OPEN),
       std::nullopt},
  };
  for (const auto& row : rows) {
    // Names the row in any failure message, since all rows share one assertion.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(OutputReportFromEvent(row.event, row.interface), row.report);
  }
}

// RefusalOf answers GET_REPORT and SET_REPORT at once with the request's id and a nonzero err; the
// id is what pairs a reply with its request. Events that expect no reply, such as UHID_OPEN, give
// nullopt.
TEST(UhidEventsTest, FeatureRequestsAreRefusedAtOnce) {
  uhid_event get{};
  get.type = UHID_GET_REPORT;
  get.u.get_report.id = 17;
  const std::optional<uhid_event> getReply = RefusalOf(get);
  ASSERT_TRUE(getReply);
  EXPECT_EQ(getReply->type, UHID_GET_REPORT_REPLY);
  EXPECT_EQ(getReply->u.get_report_reply.id, 17u);
  EXPECT_NE(getReply->u.get_report_reply.err, 0);

  uhid_event set{};
  set.type = UHID_SET_REPORT;
  set.u.set_report.id = 18;
  const std::optional<uhid_event> setReply = RefusalOf(set);
  ASSERT_TRUE(setReply);
  EXPECT_EQ(setReply->type, UHID_SET_REPORT_REPLY);
  EXPECT_EQ(setReply->u.set_report_reply.id, 18u);
  EXPECT_NE(setReply->u.set_report_reply.err, 0);

  uhid_event open{};
  open.type = UHID_OPEN;
  EXPECT_FALSE(RefusalOf(open));
}

// ---- the keyboard on the clock ----

class UhidKeyboardTest : public ::testing::Test {
 protected:
  // The base time for every schedule below; At(t0, n) is n milliseconds later.
  const Clock::TimePoint t0{milliseconds(1000)};

  static Clock::TimePoint At(Clock::TimePoint base, int ms) { return base + milliseconds(ms); }

  // Builds a request through RequestReport. The first byte is 0x00 for RawHid and 0xB2 otherwise,
  // and the second argument is 1 only when the command byte is 0x63 or 0x64. `payload` must not be
  // empty, because payload[0] is read.
  static ReportArray Request(SimInterfaceKind interface, uint8_t sequence,
                             const std::vector<uint8_t>& payload) {
    const bool typeOne = payload[0] == 0x63 || payload[0] == 0x64;
    return RequestReport(interface == SimInterfaceKind::RawHid ? 0x00 : 0xB2, typeOne ? 1 : 0,
                         sequence, payload);
  }

  // Turns the commands into one string, such as "input vendor, destroy vendor", so that a single
  // comparison checks both kinds and order; no commands gives "". Any kind other than Create or
  // Destroy prints as "input", and any interface other than Vendor or RawHid prints as
  // "bootloader".
  static std::string Describe(const std::vector<UhidCommand>& commands) {
    std::string text;
    for (const UhidCommand& c : commands) {
      const char* kind = c.kind == UhidCommand::Kind::Create    ? "create "
                         : c.kind == UhidCommand::Kind::Destroy ? "destroy "
                                                                : "input ";
      const char* interface = c.interface == SimInterfaceKind::Vendor   ? "vendor"
                              : c.interface == SimInterfaceKind::RawHid ? "rawhid"
                                                                        : "bootloader";
      text += std::string(text.empty() ? "" : ", ") + kind + interface;
    }
    return text;
  }
};

// The timeline: create vendor at t0, reply at t0, destroy vendor at t0+10 (detachDelay), then
// create bootloader 300 ms later at t0+310 (reattachDelay). After that nothing further is
// scheduled.
TEST_F(UhidKeyboardTest, SwitchToTheBootloaderAnswersLeavesAndComesBack) {
  SimKeyboardConfig config;
  config.detachDelay = milliseconds(10);
  config.reattachDelay = milliseconds(300);
  UhidKeyboard keyboard(config);
  keyboard.Start(t0);
  EXPECT_EQ(Describe(keyboard.TakeDue(t0)), "create vendor");

  keyboard.OnOutputReport(SimInterfaceKind::Vendor, Request(SimInterfaceKind::Vendor, 1, {0x67}),
                          t0);
  const std::vector<UhidCommand> reply = keyboard.TakeDue(t0);
  ASSERT_EQ(Describe(reply), "input vendor");
  // The reply's first byte is 0xB1, not the 0xB2 the request carried.
  EXPECT_EQ(reply[0].report[0], 0xB1);
  EXPECT_EQ(reply[0].report[8], 0x67);  // the command echoed after marker and sequence

  // NextDue gives the time of the earliest pending command, here the detach.
  EXPECT_EQ(keyboard.NextDue(), At(t0, 10));
  // Each step is probed one millisecond early, to show that commands are released exactly at their
  // due time and not before.
  EXPECT_EQ(Describe(keyboard.TakeDue(At(t0, 9))), "");
  EXPECT_EQ(Describe(keyboard.TakeDue(At(t0, 10))), "destroy vendor");
  EXPECT_EQ(Describe(keyboard.TakeDue(At(t0, 309))), "");
  EXPECT_EQ(Describe(keyboard.TakeDue(At(t0, 310))), "create bootloader");
  EXPECT_EQ(keyboard.attached(), std::vector<SimInterfaceKind>{SimInterfaceKind::Bootloader});
  EXPECT_FALSE(keyboard.NextDue());
}

// The 5 ms latency is applied twice, once to the request and once to the reply, so the reply is
// due at t0+10. At t0+9 nothing comes out.
TEST_F(UhidKeyboardTest, LatencyDelaysTheRequestAndTheReply) {
  SimKeyboardConfig config;
  config.faults.reportLatency = milliseconds(5);
  UhidKeyboard keyboard(config);
  keyboard.Start(t0);
  (void)keyboard.TakeDue(t0);
  keyboard.OnOutputReport(SimInterfaceKind::Vendor, Request(SimInterfaceKind::Vendor, 1, {0x61}),
                          t0);
  EXPECT_EQ(Describe(keyboard.TakeDue(At(t0, 9))), "");
  EXPECT_EQ(Describe(keyboard.TakeDue(At(t0, 10))), "input vendor");
}

// The Delay fault holds the reply to 0x67 for 50 ms, but the detach is due at 10 ms. By t0+100 the
// vendor interface is gone and the held reply is dropped.
TEST_F(UhidKeyboardTest, RepliesOfAnInterfaceThatLeftAreNeverSent) {
  SimKeyboardConfig config;
  config.detachDelay = milliseconds(10);
  config.faults.commandFaults = {SimCommandFault::Delay(0x67, milliseconds(50))};
  UhidKeyboard keyboard(config);
  keyboard.Start(t0);
  (void)keyboard.TakeDue(t0);
  keyboard.OnOutputReport(SimInterfaceKind::Vendor, Request(SimInterfaceKind::Vendor, 1, {0x67}),
                          t0);
  EXPECT_EQ(Describe(keyboard.TakeDue(At(t0, 100))), "destroy vendor");
  // Requests to an interface that is not shown go nowhere.
  keyboard.OnOutputReport(SimInterfaceKind::Vendor, Request(SimInterfaceKind::Vendor, 2, {0x61}),
                          At(t0, 100));
  EXPECT_EQ(Describe(keyboard.TakeDue(At(t0, 1000))), "create bootloader");
}

// Starts in the bootloader. The fault fires on the second 0x64, so 0x63 and the first 0x64 are
// answered, while the second 0x64 gets no reply and only removes the device. Afterwards nothing is
// attached and nothing is scheduled.
TEST_F(UhidKeyboardTest, APulledCableRemovesTheDeviceForGoodWithoutAReply) {
  SimKeyboardConfig config;
  config.startStage = SimStage::Bootloader;
  config.faults.commandFaults = {SimCommandFault::Of(SimReplyFault::PullAfter, 0x64).Nth(2)};
  UhidKeyboard keyboard(config);
  keyboard.Start(t0);
  EXPECT_EQ(Describe(keyboard.TakeDue(t0)), "create bootloader");
  const SimInterfaceKind boot = SimInterfaceKind::Bootloader;
  keyboard.OnOutputReport(boot, Request(boot, 1, {0x63, 0x01}), t0);
  keyboard.OnOutputReport(boot, Request(boot, 2, {0x64, 0xAA}), t0);
  EXPECT_EQ(Describe(keyboard.TakeDue(t0)), "input bootloader, input bootloader");
  keyboard.OnOutputReport(boot, Request(boot, 3, {0x64, 0xBB}), t0);
  EXPECT_EQ(Describe(keyboard.TakeDue(t0)), "destroy bootloader");
  EXPECT_TRUE(keyboard.attached().empty());
  EXPECT_FALSE(keyboard.NextDue());
}

// The reply and the detach both come out, but no create follows, however late TakeDue is called.
TEST_F(UhidKeyboardTest, ABootloaderThatNeverReturnsLeavesNothingAttached) {
  SimKeyboardConfig config;
  config.faults.bootloaderNeverReturns = true;
  UhidKeyboard keyboard(config);
  keyboard.Start(t0);
  (void)keyboard.TakeDue(t0);
  keyboard.OnOutputReport(SimInterfaceKind::Vendor, Request(SimInterfaceKind::Vendor, 1, {0x67}),
                          t0);
  EXPECT_EQ(Describe(keyboard.TakeDue(At(t0, 60'000))), "input vendor, destroy vendor");
  EXPECT_FALSE(keyboard.NextDue());
}

}  // namespace
}  // namespace halvane
