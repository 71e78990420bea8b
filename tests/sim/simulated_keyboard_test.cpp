// The device side of the protocol, driven through raw reports on the emulated bus.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "base/clock.h"
#include "firmware/crc32.h"
#include "hid/sim/simulated_bus.h"
#include "host_side.h"

namespace halvane::sim_test {
namespace {

// CRC over a whole byte vector with the host's Crc32; the size is narrowed to 32 bits.
uint32_t Crc(const Bytes& bytes) {
  return Crc32(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Copies count bytes starting at from; the caller keeps from + count within the vector.
Bytes Slice(const Bytes& bytes, size_t from, size_t count) {
  return Bytes(bytes.begin() + static_cast<ptrdiff_t>(from),
               bytes.begin() + static_cast<ptrdiff_t>(from + count));
}

// A vendor application that does not ask to be switched, so it takes update blocks itself; a
// keyboard that asks answers 0x64 as unknown.
SimKeyboardConfig InPlaceVendor() {
  SimKeyboardConfig config;
  config.asksForBootloader = false;
  return config;
}

// minor sets the bootloader's protocol minor version: 0 uses plain blocks and 1 uses indexed ones.
SimKeyboardConfig StartedInBootloader(uint8_t minor) {
  SimKeyboardConfig config;
  config.startStage = SimStage::Bootloader;
  config.bootloaderMinor = minor;
  return config;
}

class KeyboardTest : public ::testing::Test {
 protected:
  // Each call adds another keyboard to the same bus and points id_ at it, so Status() reports the
  // last one attached.
  Host Attach(SimKeyboardConfig config, SimInterfaceKind kind) {
    id_ = bus_.AddKeyboard(std::move(config));
    auto connection = bus_.Open(bus_.PathOf(id_, kind));
    EXPECT_NE(connection, nullptr);
    return Host(std::move(connection), kind);
  }
  SimKeyboardStatus Status() const { return bus_.Status(id_); }

  // Minor version 1 block: resend flag, index, data.
  static Bytes IndexedBlock(uint8_t index, const Bytes& data, bool resend = false) {
    Bytes payload = {0x64, static_cast<uint8_t>(resend ? 1 : 0), index};
    payload.insert(payload.end(), data.begin(), data.end());
    return payload;
  }
  static Bytes PlainBlock(const Bytes& data) {
    Bytes payload = {0x64};
    payload.insert(payload.end(), data.begin(), data.end());
    return payload;
  }

  ManualClock clock_;
  SimulatedBus bus_{clock_};
  SimulatedBus::KeyboardId id_ = 0;
};

// --- Frame checks -------------------------------------------------------------------------

struct FrameCase {
  const char* name;
  // The lambda breaks one field of an otherwise good frame.
  std::function<void(ReportBytes&)> spoil;  // null: the frame is good
  friend void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }
};

class FrameCheckTest : public KeyboardTest, public ::testing::WithParamInterface<FrameCase> {};

// The write itself always succeeds; a bad frame is dropped without reply and counted in badFrames.
TEST_P(FrameCheckTest, OnlyAWellFormedFrameIsAnswered) {
  Host host = Attach({}, SimInterfaceKind::Vendor);
  ReportBytes frame = host.Frame({0x61}, 1);
  if (GetParam().spoil)
    GetParam().spoil(frame);
  ASSERT_EQ(host.Write(frame), IoStatus::Ok);

  const std::optional<ReportBytes> reply = host.Read();
  const bool good = !GetParam().spoil;
  EXPECT_EQ(reply.has_value(), good);
  EXPECT_EQ(Status().badFrames, good ? 0u : 1u);
}

// Each case spoils one check. PayloadOf26 keeps the length byte and its complement consistent (28
// and 0xFF minus 28); the length counts the payload plus two checksum bytes, so 26 bytes fail only
// on size. The last two cases rebuild the frame, with no payload and with a query in a type-one
// frame.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameCheckTest,
    ::testing::Values(FrameCase{"Good", nullptr},
                      FrameCase{"ReportIdOfRawHid", [](ReportBytes& r) { r[0] = 0x00; }},
                      FrameCase{"StartByte", [](ReportBytes& r) { r[1] = 0xAB; }},
                      FrameCase{"TypeByteBeyondOne", [](ReportBytes& r) { r[2] = 0x57; }},
                      FrameCase{"LengthComplement", [](ReportBytes& r) { r[4] ^= 0x01; }},
                      FrameCase{"ChecksumLow", [](ReportBytes& r) { r[7] ^= 0x01; }},
                      FrameCase{"ChecksumHigh", [](ReportBytes& r) { r[8] = 0x01; }},
                      FrameCase{"EmptyPayload",
                                [](ReportBytes& r) { r = RequestReport(0xB2, 0, 1, {}); }},
                      FrameCase{"PayloadOf26",
                                [](ReportBytes& r) {
                                  r[3] = 28;
                                  r[4] = 0xFF - 28;
                                }},
                      FrameCase{"QueryInTypeOneFrame",
                                [](ReportBytes& r) { r = RequestReport(0xB2, 1, 1, {0x61}); }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Reply layout per collection -----------------------------------------------------------

struct LayoutCase {
  const char* name;
  SimKeyboardConfig config;
  SimInterfaceKind kind;
  uint8_t reportId;
  // As in the reply traced below, the length is payload plus two checksum bytes: 7 or 8 payload
  // bytes.
  uint8_t lengthByte;  // 9: no bootloader request, 10: with it
  uint8_t expectedMinor;
  friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

class ReplyLayoutTest : public KeyboardTest, public ::testing::WithParamInterface<LayoutCase> {};

// Reply fields sit at fixed offsets from the collection's base: marker 0xA3, the command echo at
// +2, major and minor at +4 and +5, the mode mask at +6, and the switch request at +7 when
// present.
TEST_P(ReplyLayoutTest, DfuInfoSitsAtTheCollectionsBase) {
  const LayoutCase& c = GetParam();
  Host host = Attach(c.config, c.kind);
  const std::optional<ReportBytes> r = host.Transact({0x61});
  ASSERT_TRUE(r);
  const size_t b = host.base();
  EXPECT_EQ((*r)[0], c.reportId);
  EXPECT_EQ((*r)[3], c.lengthByte);
  EXPECT_EQ((*r)[b], 0xA3);
  EXPECT_EQ((*r)[b + 2], 0x61);
  EXPECT_EQ((*r)[b + 4], 1);  // major
  EXPECT_EQ((*r)[b + 5], c.expectedMinor);
  EXPECT_EQ((*r)[b + 6], 0x01);  // supported modes
  if (c.lengthByte > 9) {
    EXPECT_EQ((*r)[b + 7], 1);  // the request to be switched
  }
}

// Raw HID alone, with application minor 2, which the layout case expects back.
SimKeyboardConfig RawHidOnly() {
  SimKeyboardConfig config;
  config.hasVendor = false;
  config.hasRawHid = true;
  config.applicationMinor = 2;
  return config;
}

INSTANTIATE_TEST_SUITE_P(
    Collections, ReplyLayoutTest,
    ::testing::Values(
        LayoutCase{"VendorAskingForBootloader", {}, SimInterfaceKind::Vendor, 0xB1, 10, 1},
        LayoutCase{"VendorUpdatingInPlace", InPlaceVendor(), SimInterfaceKind::Vendor, 0xB1, 9, 1},
        LayoutCase{"RawHid", RawHidOnly(), SimInterfaceKind::RawHid, 0x00, 9, 2},
        LayoutCase{"Bootloader", StartedInBootloader(0), SimInterfaceKind::Bootloader, 0xB1, 9, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Worked out by hand: payload A3 01 61 00 01 01 01 01 sums to 0x0109.
TEST_F(KeyboardTest, DfuInfoReplyOfAVendorCollectionByteForByte) {
  Host host = Attach({}, SimInterfaceKind::Vendor);
  const std::optional<ReportBytes> r = host.Transact({0x61}, 1);
  ASSERT_TRUE(r);
  ReportBytes expected{};
  const Bytes head = {0xB1, 0xAA, 0x55, 0x0A, 0xF5, 0x01, 0xA3, 0x01,
                      0x61, 0x00, 0x01, 0x01, 0x01, 0x01, 0x09, 0x01};
  std::copy(head.begin(), head.end(), expected.begin());
  EXPECT_EQ(*r, expected);
}

// --- The device-information reply and its second report -------------------------------------

class DeviceInfoTest : public KeyboardTest,
                       public ::testing::WithParamInterface<SimInterfaceKind> {};

TEST_P(DeviceInfoTest, VersionContinuesInTheSecondReport) {
  SimKeyboardConfig config =
      GetParam() == SimInterfaceKind::RawHid ? RawHidOnly() : SimKeyboardConfig{};
  // A 20-character version placed 16 bytes past the base ends beyond byte 32, so it must continue
  // in the second report.
  config.model = "ABCDEFGHIJ";
  config.version = "12345678901234567890";
  Host host = Attach(config, GetParam());
  const std::optional<ReportBytes> first = host.Transact({0x60});
  ASSERT_TRUE(first);
  // A length above 25 shows the first report is filled rather than cut short.
  ASSERT_GT((*first)[3], 25);
  const std::optional<ReportBytes> second = host.Read(std::chrono::milliseconds(2000));
  ASSERT_TRUE(second);

  // The updater's assembly: bytes 2.. of the second report follow byte 32 of the first.
  std::array<uint8_t, 65> reply{};
  std::copy(first->begin(), first->end(), reply.begin());
  std::copy(second->begin() + 2, second->end(), reply.begin() + 33);
  const size_t b = host.base();
  EXPECT_EQ(reply[b], 0xA3);
  EXPECT_EQ(reply[b + 2], 0x60);
  EXPECT_EQ(std::string(reply.begin() + b + 4, reply.begin() + b + 14), "ABCDEFGHIJ");
  EXPECT_EQ(std::string(reply.begin() + b + 16, reply.begin() + b + 36), "12345678901234567890");
}

INSTANTIATE_TEST_SUITE_P(Collections, DeviceInfoTest,
                         ::testing::Values(SimInterfaceKind::Vendor, SimInterfaceKind::RawHid),
                         [](const auto& info) {
                           return info.param == SimInterfaceKind::RawHid ? "RawHid" : "Vendor";
                         });

struct SecondReportCase {
  const char* name;
  SimCommandFault fault;
  bool arrivesWithin2000;
  friend void PrintTo(const SecondReportCase& c, std::ostream* os) { *os << c.name; }
};

SimCommandFault LateFromTheSecondReport(int ms) {
  return SimCommandFault::Delay(0x60, std::chrono::milliseconds(ms)).FromReport(2);
}

class SecondReportFaultTest : public KeyboardTest,
                              public ::testing::WithParamInterface<SecondReportCase> {};

// The second report is awaited for up to 2000 ms: 1500 ms late still arrives, 2500 ms is too late,
// and a drop that starts from a third report touches nothing.
TEST_P(SecondReportFaultTest, SecondReportMissingOrLate) {
  SimKeyboardConfig config;
  config.faults.commandFaults = {GetParam().fault};
  Host host = Attach(config, SimInterfaceKind::Vendor);
  ASSERT_TRUE(host.Transact({0x60}));
  EXPECT_EQ(host.Read(std::chrono::milliseconds(2000)).has_value(), GetParam().arrivesWithin2000);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SecondReportFaultTest,
    ::testing::Values(SecondReportCase{"Missing", SimCommandFault::Drop(0x60).FromReport(2), false},
                      SecondReportCase{"LateButInTime", LateFromTheSecondReport(1500), true},
                      SecondReportCase{"TooLate", LateFromTheSecondReport(2500), false},
                      // The reply has no third report to lose.
                      SecondReportCase{"LostFromTheThird",
                                       SimCommandFault::Drop(0x60).FromReport(3), true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Block writes: echo, running CRC, resends ------------------------------------------------

TEST_F(KeyboardTest, BlockRepliesCarryIndexAndRunningCrcAtFixedPositions) {
  // The same keyboard code runs behind both collections; application minor 1 selects indexed
  // blocks.
  for (SimInterfaceKind kind : {SimInterfaceKind::Vendor, SimInterfaceKind::RawHid}) {
    SCOPED_TRACE(kind == SimInterfaceKind::RawHid ? "raw-HID" : "vendor");
    SimKeyboardConfig config = kind == SimInterfaceKind::RawHid ? RawHidOnly() : InPlaceVendor();
    config.applicationMinor = 1;
    Host host = Attach(config, kind);
    // 37 bytes go as blocks of 16, 16 and 5 with indexes 1, 2 and 3.
    const Bytes image = ImageWithIdentity("HV-K75", "2.0.0", 37);
    ASSERT_TRUE(host.Transact({0x63, 0x01}));
    size_t at = 0;
    for (uint8_t index = 1; at < image.size(); ++index) {
      const size_t count = std::min<size_t>(16, image.size() - at);
      const std::optional<ReportBytes> r =
          host.Transact(IndexedBlock(index, Slice(image, at, count)));
      ASSERT_TRUE(r);
      at += count;
      // Byte 11 echoes the index, and bytes 12 to 15 hold the little-endian CRC of everything
      // written so far.
      EXPECT_EQ((*r)[11], index);
      EXPECT_EQ(Le32(*r, 12), Crc(Slice(image, 0, at)));
    }
    EXPECT_EQ(Status().flash, image);
  }
}

// The keyboard's CRC is its own code's, checked here against the catalogued check value of
// CRC-32/JAMCRC and not against the host's Crc32: a fault in the host's CRC would otherwise be
// shared by both ends, and every update test would still pass.
TEST_F(KeyboardTest, RunningCrcAndVerifyUseTheCataloguedCrc) {
  constexpr uint32_t kCheckValue = 0x340BC6D9;  // CRC-32/JAMCRC of "123456789"
  Host host = Attach(StartedInBootloader(1), SimInterfaceKind::Bootloader);
  ASSERT_TRUE(host.Transact({0x63, 0x01}));
  // The check string is split over two blocks, so the running CRC must carry across blocks to
  // reach the check value.
  ASSERT_TRUE(host.Transact(IndexedBlock(1, Bytes{'1', '2', '3', '4'})));
  const std::optional<ReportBytes> r =
      host.Transact(IndexedBlock(2, Bytes{'5', '6', '7', '8', '9'}));
  ASSERT_TRUE(r);
  EXPECT_EQ(Le32(*r, 12), kCheckValue);

  Bytes verify = {0x65};
  // With mode 0 the wire bytes are the stored bytes, so the check value serves as both transfer
  // and target CRC.
  for (int twice = 0; twice < 2; ++twice)
    for (uint8_t byte : Le32Bytes(kCheckValue))
      verify.push_back(byte);
  const std::optional<ReportBytes> verified = host.Transact(verify);
  ASSERT_TRUE(verified);
  EXPECT_EQ((*verified)[10], 0) << "the device's own CRC of the image is the catalogued one";
}

TEST_F(KeyboardTest, BeginUpdateStartsAFreshImage) {
  Host host = Attach(StartedInBootloader(1), SimInterfaceKind::Bootloader);
  ASSERT_TRUE(host.Transact({0x63, 0x01}));
  ASSERT_TRUE(host.Transact(IndexedBlock(1, {1, 2, 3})));
  // A second BeginUpdate throws away the block before it; the running CRC restarts too.
  ASSERT_TRUE(host.Transact({0x63, 0x01}));
  const std::optional<ReportBytes> r = host.Transact(IndexedBlock(1, {9}));
  ASSERT_TRUE(r);
  EXPECT_EQ(Le32(*r, 12), Crc({9}));
  EXPECT_EQ(Status().flash, Bytes({9}));
}

TEST_F(KeyboardTest, ResendWithFlagReplacesTheBlockWhoseReplyWasLost) {
  SimKeyboardConfig config = StartedInBootloader(1);
  // Every second block write loses its reply, yet the block is still written.
  config.faults.commandFaults = {SimCommandFault::Drop(0x64).EveryNth(2)};
  Host host = Attach(config, SimInterfaceKind::Bootloader);
  const Bytes image = ImageWithIdentity("HV-K75", "2.0.0", 48);
  ASSERT_TRUE(host.Transact({0x63, 0x01}));
  ASSERT_TRUE(host.Transact(IndexedBlock(1, Slice(image, 0, 16))));
  EXPECT_FALSE(host.Transact(IndexedBlock(2, Slice(image, 16, 16))));  // written, reply lost
  // The flagged resend replaces block 2 instead of appending it, so the CRC covers exactly 32
  // bytes.
  const std::optional<ReportBytes> resent =
      host.Transact(IndexedBlock(2, Slice(image, 16, 16), /*resend=*/true));
  ASSERT_TRUE(resent);
  EXPECT_EQ((*resent)[11], 2);
  EXPECT_EQ(Le32(*resent, 12), Crc(Slice(image, 0, 32)));
  EXPECT_FALSE(host.Transact(IndexedBlock(3, Slice(image, 32, 16))));  // block write 4
  ASSERT_TRUE(host.Transact(IndexedBlock(3, Slice(image, 32, 16), true)));
  // Two resends leave exactly the 48-byte image, with no block doubled.
  EXPECT_EQ(Status().flash, image);
}

// Without a resend flag the device tells a resend by its sequence byte: one less than the
// counter a new frame would carry (so 7, 8, 8, 7 and then 7 again for the next new block).
struct SequenceCase {
  const char* name;
  std::vector<std::pair<int, uint8_t>> writes;  // (block number 0.., sequence byte)
  std::vector<int> expectedBlocks;
  friend void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }
};

class PlainBlockResendTest : public KeyboardTest,
                             public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(PlainBlockResendTest, SequenceByteTellsAResend) {
  Host host = Attach(StartedInBootloader(0), SimInterfaceKind::Bootloader);
  const std::vector<Bytes> blocks = {{0x11, 0x12}, {0x21, 0x22}, {0x31, 0x32}};
  // BeginUpdate goes out with sequence 6, so the first block's 7 is the next new counter.
  ASSERT_TRUE(host.Transact({0x63}, 6));
  for (const auto& [block, sequence] : GetParam().writes)
    ASSERT_TRUE(host.Transact(PlainBlock(blocks[static_cast<size_t>(block)]), sequence));
  // Each block appears once whatever the resends, and the running CRC must be recomputed over the
  // replaced data.
  Bytes expected;
  for (int block : GetParam().expectedBlocks)
    expected.insert(expected.end(), blocks[static_cast<size_t>(block)].begin(),
                    blocks[static_cast<size_t>(block)].end());
  EXPECT_EQ(Status().flash, expected);
  EXPECT_EQ(Status().runningCrc, Crc(expected));
}

// In GapInSequence, 20 and 21 are far from the device's last 7 yet count as new blocks, not
// resends.
INSTANTIATE_TEST_SUITE_P(
    Sequences, PlainBlockResendTest,
    ::testing::Values(
        SequenceCase{"NoResend", {{0, 7}, {1, 8}, {2, 9}}, {0, 1, 2}},
        SequenceCase{"OneResendThenNewBlock", {{0, 7}, {1, 8}, {1, 8}, {2, 8}}, {0, 1, 2}},
        SequenceCase{"TwoResendsThenNewBlock", {{0, 7}, {1, 8}, {1, 8}, {1, 7}, {2, 7}}, {0, 1, 2}},
        // Traffic to another device moved the host's counter on meanwhile.
        SequenceCase{"GapInSequence", {{0, 7}, {1, 20}, {2, 21}}, {0, 1, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

// With minor 2 the device echoes its own count of plain blocks, 1, 2 and 3, and appends each
// block.
TEST_F(KeyboardTest, OtherMinorVersionsEchoTheDevicesOwnBlockCounter) {
  SimKeyboardConfig config = RawHidOnly();
  config.applicationMinor = 2;
  Host host = Attach(config, SimInterfaceKind::RawHid);
  ASSERT_TRUE(host.Transact({0x63, 0x02}));
  for (uint8_t expected = 1; expected <= 3; ++expected) {
    const std::optional<ReportBytes> r = host.Transact(PlainBlock({expected, 0xEE}));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[11], expected);
  }
  EXPECT_EQ(Status().flash, Bytes({1, 0xEE, 2, 0xEE, 3, 0xEE}));
}

TEST_F(KeyboardTest, BlockFaultsAffectOnlyTheirWrite) {
  SimKeyboardConfig config = StartedInBootloader(1);
  // WrongEcho spoils the first block write's reply and WrongCrc the second; each fault touches
  // only that write.
  config.faults.commandFaults = {SimCommandFault::Of(SimReplyFault::WrongEcho, 0x64).Nth(1),
                                 SimCommandFault::Of(SimReplyFault::WrongCrc, 0x64).Nth(2)};
  Host host = Attach(config, SimInterfaceKind::Bootloader);
  ASSERT_TRUE(host.Transact({0x63, 0x01}));

  std::optional<ReportBytes> r = host.Transact(IndexedBlock(1, {0xAB}));
  ASSERT_TRUE(r);
  // The index echo is wrong (2 for block 1), but the block was written and its CRC is right.
  EXPECT_EQ((*r)[11], 2);
  EXPECT_EQ(Le32(*r, 12), Crc({0xAB}));

  r = host.Transact(IndexedBlock(1, {0xAB}, true));
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[11], 1);
  // On the resend the echo is right but the CRC has its lowest bit flipped; the flash itself is
  // not touched.
  EXPECT_EQ(Le32(*r, 12), Crc({0xAB}) ^ 1u);

  r = host.Transact(IndexedBlock(1, {0xAB}, true));
  ASSERT_TRUE(r);
  EXPECT_EQ(Le32(*r, 12), Crc({0xAB}));
  // The final resend replaces block 1 again, so the flash holds 0xAB once.
  EXPECT_EQ(Status().flash, Bytes({0xAB}));
}

TEST_F(KeyboardTest, CommandFaultHitsOnlyItsWindowAndCountsAgainWhenSetAgain) {
  SimFaults faults;
  // Requests 2 and 3 of QueryDfuInfo on this collection; the bootloader's never arrive here.
  faults.commandFaults = {{0x61, SimReplyFault::Drop, SimInterfaceKind::Vendor, 2, 2, {}},
                          {0x61, SimReplyFault::Drop, SimInterfaceKind::Bootloader, 1, 0, {}}};
  SimKeyboardConfig config;
  config.faults = faults;
  Host host = Attach(config, SimInterfaceKind::Vendor);
  const auto answered = [&](size_t requests) {
    std::vector<bool> got;
    for (size_t i = 0; i < requests; ++i)
      got.push_back(host.Transact({0x61}).has_value());
    return got;
  };

  EXPECT_EQ(answered(5), (std::vector<bool>{true, false, false, true, true}));
  // Setting faults again restarts the counting, so requests 2 and 3 after it are dropped once
  // more.
  bus_.SetFaults(id_, faults);
  EXPECT_EQ(answered(3), (std::vector<bool>{true, false, false}));
}

struct WindowCase {
  const char* name;
  SimCommandFault fault;
  std::vector<bool> answered;  // of seven requests
  friend void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }
};

class CommandFaultWindowTest : public KeyboardTest,
                               public ::testing::WithParamInterface<WindowCase> {};

TEST_P(CommandFaultWindowTest, HitsOnlyTheRequestsItCounts) {
  SimKeyboardConfig config;
  config.faults.commandFaults = {GetParam().fault};
  Host host = Attach(config, SimInterfaceKind::Vendor);
  std::vector<bool> answered;
  for (size_t i = 0; i < GetParam().answered.size(); ++i)
    answered.push_back(host.Transact({0x61}).has_value());
  EXPECT_EQ(answered, GetParam().answered);
}

// Nth(3) hits only the third request and EveryNth(3) the third and sixth. From 2, every 2, count 2
// hits the second and fourth. A fault aimed at 0x60 spares 0x61 entirely.
INSTANTIATE_TEST_SUITE_P(Windows, CommandFaultWindowTest,
                         ::testing::Values(WindowCase{"OnlyTheThird",
                                                      SimCommandFault::Drop(0x61).Nth(3),
                                                      {true, true, false, true, true, true, true}},
                                           WindowCase{"EveryThird",
                                                      SimCommandFault::Drop(0x61).EveryNth(3),
                                                      {true, true, false, true, true, false, true}},
                                           WindowCase{"EverySecondTwiceFromTheSecond",
                                                      [] {
                                                        SimCommandFault fault =
                                                            SimCommandFault::Drop(0x61);
                                                        fault.from = 2;
                                                        fault.every = 2;
                                                        fault.count = 2;
                                                        return fault;
                                                      }(),
                                                      {true, false, true, false, true, true, true}},
                                           WindowCase{"AimedAtAnotherCommand",
                                                      SimCommandFault::Drop(0x60),
                                                      {true, true, true, true, true, true, true}}),
                         [](const auto& info) { return std::string(info.param.name); });

class PerTransferTest : public KeyboardTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PerTransferTest, CountingStartsAgainWithEachTransferOnlyWhenAskedTo) {
  const bool perTransfer = GetParam();
  SimKeyboardConfig config = StartedInBootloader(1);
  const SimCommandFault second = SimCommandFault::Drop(0x64).Nth(2);
  // Nth(2) on 0x64 counts block writes since the fault was set, or, with PerTransfer, from each
  // BeginUpdate.
  config.faults.commandFaults = {perTransfer ? second.PerTransfer() : second};
  Host host = Attach(config, SimInterfaceKind::Bootloader);
  std::vector<bool> answered;
  for (int transfer = 0; transfer < 2; ++transfer) {
    ASSERT_TRUE(host.Transact({0x63, 0x01}));
    for (uint8_t index = 1; index <= 3; ++index)
      answered.push_back(host.Transact(IndexedBlock(index, {index})).has_value());
  }
  // Fifth entry: the second block of the second transfer, dropped only when counting restarts per
  // transfer.
  EXPECT_EQ(answered, (std::vector<bool>{true, false, true, true, !perTransfer, true}));
}

INSTANTIATE_TEST_SUITE_P(Counting, PerTransferTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "PerTransfer" : "SinceSet"; });

struct PullCase {
  const char* name;
  SimReplyFault kind;
  Bytes flash;
  friend void PrintTo(const PullCase& c, std::ostream* os) { *os << c.name; }
};

class PullTest : public KeyboardTest, public ::testing::WithParamInterface<PullCase> {};

// Pull drops the cable as the block arrives, so it is never written; PullAfter writes it first.
// Either way the read fails and the keyboard is gone.
TEST_P(PullTest, TheBlockIsWrittenOnlyWhenTheCableComesOutAfterIt) {
  SimKeyboardConfig config = StartedInBootloader(1);
  config.faults.commandFaults = {SimCommandFault::Of(GetParam().kind, 0x64).Nth(2)};
  Host host = Attach(config, SimInterfaceKind::Bootloader);
  ASSERT_TRUE(host.Transact({0x63, 0x01}));
  ASSERT_TRUE(host.Transact(IndexedBlock(1, {0x11})));
  EXPECT_FALSE(host.Transact(IndexedBlock(2, {0x22})));
  EXPECT_EQ(host.lastRead(), IoStatus::Failed);
  EXPECT_FALSE(Status().attached);
  EXPECT_EQ(Status().flash, GetParam().flash);
}

INSTANTIATE_TEST_SUITE_P(
    Pulls, PullTest,
    ::testing::Values(PullCase{"AsTheRequestArrives", SimReplyFault::Pull, {0x11}},
                      PullCase{"AfterActingOnIt", SimReplyFault::PullAfter, {0x11, 0x22}}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused request is answered with the refusal and leaves the keyboard as it was; the
// requests before it are answered as usual.
struct RefuseCase {
  const char* name;
  SimKeyboardConfig config;
  SimInterfaceKind kind;
  std::vector<Bytes> before;
  Bytes refused;
  size_t statusAt;  // in the reply payload
  std::function<void(const SimKeyboardStatus&)> expectUntouched;
  friend void PrintTo(const RefuseCase& c, std::ostream* os) { *os << c.name; }
};

class RefuseTest : public KeyboardTest, public ::testing::WithParamInterface<RefuseCase> {};

TEST_P(RefuseTest, RefusedAndNotCarriedOut) {
  const RefuseCase& c = GetParam();
  SimKeyboardConfig config = c.config;
  // Requests with the same command that come earlier are counted so the Nth fault lands on the
  // refused one; for BeginUpdate one earlier 0x63 gives Nth(2).
  const auto earlier = std::count_if(c.before.begin(), c.before.end(),
                                     [&](const Bytes& b) { return b[0] == c.refused[0]; });
  config.faults.commandFaults = {SimCommandFault::Of(SimReplyFault::Refuse, c.refused[0])
                                     .Nth(static_cast<uint32_t>(earlier) + 1)};
  Host host = Attach(config, c.kind);
  for (const Bytes& request : c.before)
    ASSERT_TRUE(host.Transact(request));
  const std::optional<ReportBytes> r = host.Transact(c.refused);
  ASSERT_TRUE(r);
  // The refusal echoes the command at base+2 and carries status 1 at base+statusAt.
  EXPECT_EQ((*r)[host.base() + 2], c.refused[0]);
  EXPECT_EQ((*r)[host.base() + c.statusAt], 0x01);

  // Five seconds without events shows no switch or reattach was started.
  clock_.Advance(std::chrono::seconds(5));
  EXPECT_TRUE(bus_.ReadEvents().empty()) << "no change of firmware";
  c.expectUntouched(Status());
}

// VerifyImage with both CRCs right for `image` sent in update mode 0.
Bytes VerifyOf(const Bytes& image) {
  Bytes verify = {0x65};
  for (uint8_t byte : Le32Bytes(Crc(image)))
    verify.push_back(byte);
  for (uint8_t byte : Le32Bytes(Crc(image)))
    verify.push_back(byte);
  return verify;
}

// A refused WriteBlock still counts as a block write (blockWrites 1) with nothing written, and a
// refused BeginUpdate keeps the earlier block. VerifyImage reports status at offset 4, the others
// at 3.
INSTANTIATE_TEST_SUITE_P(
    Commands, RefuseTest,
    ::testing::Values(RefuseCase{"SetUpdateMode",
                                 StartedInBootloader(1),
                                 SimInterfaceKind::Bootloader,
                                 {},
                                 {0x62, 0x01},
                                 3,
                                 [](const SimKeyboardStatus& s) { EXPECT_EQ(s.updateMode, 0); }},
                      RefuseCase{"BeginUpdate",
                                 StartedInBootloader(1),
                                 SimInterfaceKind::Bootloader,
                                 {{0x63, 0x01}, {0x64, 0x00, 0x01, 0x5A}},
                                 {0x63, 0x01},
                                 3,
                                 [](const SimKeyboardStatus& s) {
                                   EXPECT_EQ(s.flash, Bytes({0x5A}));
                                   EXPECT_EQ(s.blockWrites, 1u);
                                 }},
                      RefuseCase{"WriteBlock",
                                 StartedInBootloader(1),
                                 SimInterfaceKind::Bootloader,
                                 {{0x63, 0x01}},
                                 {0x64, 0x00, 0x01, 0x5A},
                                 3,
                                 [](const SimKeyboardStatus& s) {
                                   EXPECT_TRUE(s.flash.empty());
                                   EXPECT_EQ(s.blockWrites, 1u);
                                 }},
                      RefuseCase{"VerifyImage",
                                 StartedInBootloader(1),
                                 SimInterfaceKind::Bootloader,
                                 {{0x63, 0x01}, {0x64, 0x00, 0x01, 0x5A}},
                                 VerifyOf({0x5A}),
                                 4,
                                 [](const SimKeyboardStatus& s) { EXPECT_FALSE(s.verified); }},
                      RefuseCase{"EndUpdate",
                                 StartedInBootloader(1),
                                 SimInterfaceKind::Bootloader,
                                 {{0x63, 0x01}, {0x64, 0x00, 0x01, 0x5A}, VerifyOf({0x5A})},
                                 {0x66},
                                 3,
                                 [](const SimKeyboardStatus& s) {
                                   EXPECT_EQ(s.stage, SimStage::Bootloader);
                                   EXPECT_TRUE(s.verified);
                                 }},
                      RefuseCase{"EnterBootloader",
                                 {},
                                 SimInterfaceKind::Vendor,
                                 {},
                                 {0x67},
                                 3,
                                 [](const SimKeyboardStatus& s) {
                                   EXPECT_EQ(s.stage, SimStage::Application);
                                   EXPECT_TRUE(s.attached);
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyboardTest, BlocksBeforeBeginOrBeyondTheFlashAreNotWritten) {
  SimKeyboardConfig config = StartedInBootloader(1);
  // A 4-byte flash: after 3 bytes, a 2-byte block no longer fits.
  config.flashCapacity = 4;
  Host host = Attach(config, SimInterfaceKind::Bootloader);
  std::optional<ReportBytes> r = host.Transact(IndexedBlock(1, {1, 2}));
  ASSERT_TRUE(r);
  // Before BeginUpdate nothing is written and the running CRC reads all ones.
  EXPECT_EQ(Le32(*r, 12), 0xFFFFFFFFu);

  ASSERT_TRUE(host.Transact({0x63, 0x01}));
  ASSERT_TRUE(host.Transact(IndexedBlock(1, {1, 2, 3})));
  // The block that would overrun is refused whole, not cut short: the flash and the CRC stay those
  // of the first 3 bytes.
  r = host.Transact(IndexedBlock(2, {4, 5}));
  ASSERT_TRUE(r);
  EXPECT_EQ(Le32(*r, 12), Crc({1, 2, 3}));
  EXPECT_EQ(Status().flash, Bytes({1, 2, 3}));
}

// --- SetUpdateMode and VerifyImage -------------------------------------------------------

struct ModeCase {
  const char* name;
  uint8_t supported;
  uint8_t mode;
  bool refuseFault;
  uint8_t status;
  friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }
};

class SetUpdateModeTest : public KeyboardTest, public ::testing::WithParamInterface<ModeCase> {};

// Mode 0 is taken even with an empty mask; other modes need the mask's support. A Refuse fault
// refuses even mode 0. Byte 9 is base 6 plus 3, the status.
TEST_P(SetUpdateModeTest, ModeOutsideTheMaskIsRefused) {
  SimKeyboardConfig config = StartedInBootloader(0);
  config.supportedModes = GetParam().supported;
  if (GetParam().refuseFault)
    config.faults.commandFaults = {SimCommandFault::Of(SimReplyFault::Refuse, 0x62)};
  Host host = Attach(config, SimInterfaceKind::Bootloader);
  const std::optional<ReportBytes> r = host.Transact({0x62, GetParam().mode});
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[6], 0xA3);
  EXPECT_EQ((*r)[8], 0x62);
  EXPECT_EQ((*r)[9], GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Modes, SetUpdateModeTest,
                         ::testing::Values(ModeCase{"ZeroAlwaysTaken", 0x00, 0, false, 0},
                                           ModeCase{"SupportedBit", 0x01, 1, false, 0},
                                           ModeCase{"UnsupportedBit", 0x01, 2, false, 1},
                                           ModeCase{"NoModesButOne", 0x00, 1, false, 1},
                                           ModeCase{"RefuseFault", 0x01, 0, true, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct VerifyCase {
  const char* name;
  uint8_t mode;
  // When set, the nibble-swapped form is what travels on the wire.
  bool sendStoredForm;  // nibbles exchanged on the wire
  bool transferOverWire;
  bool targetOverRestored;
  uint8_t status;
  friend void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }
};

class VerifyImageTest : public KeyboardTest, public ::testing::WithParamInterface<VerifyCase> {};

// The transfer CRC must match the bytes as sent, and the target CRC must match the plain image
// restored from them. In mode 0 the swapped image is the wrong target; in mode 1 the stored form
// is.
TEST_P(VerifyImageTest, BothCrcsMustMatchWhatTheDeviceHolds) {
  const VerifyCase& c = GetParam();
  Host host = Attach(StartedInBootloader(1), SimInterfaceKind::Bootloader);
  const Bytes plain = ImageWithIdentity("HV-K75", "2.0.0", 40);
  const Bytes wire = c.sendStoredForm ? SwapNibbles(plain) : plain;
  const Bytes other = c.sendStoredForm ? plain : SwapNibbles(plain);

  ASSERT_TRUE(host.Transact({0x62, c.mode}));
  ASSERT_TRUE(host.Transact({0x63, 0x01}));
  uint8_t index = 1;
  for (size_t at = 0; at < wire.size(); at += 16, ++index)
    ASSERT_TRUE(host.Transact(
        IndexedBlock(index, Slice(wire, at, std::min<size_t>(16, wire.size() - at)))));

  const uint32_t transfer = c.transferOverWire ? Crc(wire) : Crc(other);
  const uint32_t target = c.targetOverRestored ? Crc(plain) : Crc(SwapNibbles(plain));
  Bytes verify = {0x65};
  for (uint8_t byte : Le32Bytes(transfer))
    verify.push_back(byte);
  for (uint8_t byte : Le32Bytes(target))
    verify.push_back(byte);
  const std::optional<ReportBytes> r = host.Transact(verify);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[6], 0xA3);
  EXPECT_EQ((*r)[8], 0x65);
  EXPECT_EQ((*r)[10], c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Crcs, VerifyImageTest,
    ::testing::Values(VerifyCase{"Mode0Good", 0, false, true, true, 0},
                      VerifyCase{"Mode0WrongTransfer", 0, false, false, true, 1},
                      VerifyCase{"Mode0TargetOfSwappedBytes", 0, false, true, false, 1},
                      VerifyCase{"Mode1Good", 1, true, true, true, 0},
                      VerifyCase{"Mode1WrongTransfer", 1, true, false, true, 1},
                      VerifyCase{"Mode1TargetOverStoredForm", 1, true, true, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Commands a firmware does not know, and the build time ---------------------------------

struct UnknownCase {
  const char* name;
  SimKeyboardConfig config;
  SimInterfaceKind kind;
  Bytes payload;
  friend void PrintTo(const UnknownCase& c, std::ostream* os) { *os << c.name; }
};

class UnknownCommandTest : public KeyboardTest,
                           public ::testing::WithParamInterface<UnknownCase> {};

// An unknown command is answered with its echo at base+2 and 0xFF at base+3; nothing is scheduled
// or written.
TEST_P(UnknownCommandTest, AnsweredAsUnknownAndIgnored) {
  Host host = Attach(GetParam().config, GetParam().kind);
  const std::optional<ReportBytes> r = host.Transact(GetParam().payload);
  ASSERT_TRUE(r);
  const size_t b = host.base();
  EXPECT_EQ((*r)[b + 2], GetParam().payload[0]);
  EXPECT_EQ((*r)[b + 3], 0xFF);
  clock_.Advance(std::chrono::seconds(5));
  EXPECT_TRUE(bus_.ReadEvents().empty());
  EXPECT_TRUE(Status().flash.empty());
}

SimKeyboardConfig WithoutBuildTime() {
  SimKeyboardConfig config;
  // With no build time set, 0x6F becomes a command this firmware does not know.
  config.buildTime.reset();
  return config;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, UnknownCommandTest,
    ::testing::Values(
        UnknownCase{"SwitchAskedOfTheBootloader",
                    StartedInBootloader(0),
                    SimInterfaceKind::Bootloader,
                    {0x67}},
        UnknownCase{"BlockToAKeyboardThatWantsItsBootloader",
                    {},
                    SimInterfaceKind::Vendor,
                    {0x64, 0x00, 0x01, 0xAA}},
        UnknownCase{"BuildTimeNotKnown", WithoutBuildTime(), SimInterfaceKind::Vendor, {0x6F}},
        UnknownCase{"UnusedCode", {}, SimInterfaceKind::Vendor, {0x70}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyboardTest, BuildTimeTextFollowsTheReplyHeader) {
  SimKeyboardConfig config;
  config.buildTime = "2024-05-17 10:21:33";
  Host host = Attach(config, SimInterfaceKind::Vendor);
  const std::optional<ReportBytes> r = host.Transact({0x6F});
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[8], 0x6F);
  // The text starts at byte 10, base 6 plus 4, and is read up to its terminating zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->data() + 10)), "2024-05-17 10:21:33");
}

}  // namespace
}  // namespace halvane::sim_test
