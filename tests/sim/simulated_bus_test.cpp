// The emulated bus: interfaces, arrivals and removals on virtual time, whole updates, faults
// that act on the connection, and use from two threads.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/wait_handle.h"
#include "firmware/crc32.h"
#include "hid/sim/simulated_bus.h"
#include "host_side.h"

namespace halvane::sim_test {
namespace {

using std::chrono::milliseconds;

// CRC over a whole byte vector with the host's Crc32; the size is narrowed to 32 bits.
uint32_t Crc(const Bytes& bytes) {
  return Crc32(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// A zero timeout polls: it reports whether the handle is signalled now, without waiting.
bool Signalled(WaitHandle handle) {
  return WaitForAny({&handle, 1}, std::chrono::milliseconds(0));
}

class BusTest : public ::testing::Test {
 protected:
  // Opens id_'s interface of the given kind and hands ownership of the connection to a Host.
  // EXPECT rather than ASSERT is used because ASSERT cannot return from a non-void function.
  Host OpenHost(SimInterfaceKind kind) {
    auto connection = bus_.Open(bus_.PathOf(id_, kind));
    EXPECT_NE(connection, nullptr);
    return Host(std::move(connection), kind);
  }

  // Sends a whole image the way a bootloader-path update does (minor version 0 blocks).
  void Flash(Host& host, const Bytes& wire, uint8_t mode, uint32_t targetCrc) {
    ASSERT_TRUE(host.Transact({0x62, mode}));
    // BeginUpdate carries no minor byte here, matching the unindexed blocks sent below.
    ASSERT_TRUE(host.Transact({0x63}));
    for (size_t at = 0; at < wire.size(); at += 16) {
      Bytes block = {0x64};
      block.insert(block.end(), wire.begin() + static_cast<ptrdiff_t>(at),
                   wire.begin() + static_cast<ptrdiff_t>(std::min(at + 16, wire.size())));
      ASSERT_TRUE(host.Transact(block));
    }
    // VerifyImage carries the transfer CRC over the bytes actually sent, then the caller's target
    // CRC, each as four little-endian bytes.
    Bytes verify = {0x65};
    for (uint8_t b : Le32Bytes(Crc(wire)))
      verify.push_back(b);
    for (uint8_t b : Le32Bytes(targetCrc))
      verify.push_back(b);
    const std::optional<ReportBytes> r = host.Transact(verify);
    ASSERT_TRUE(r);
    // The verify status sits four bytes past the collection's base; 0 means accepted.
    ASSERT_EQ((*r)[host.base() + 4], 0) << "image refused";
    ASSERT_TRUE(host.Transact({0x66}));
  }

  // Rebuilds the updater's 65-byte reply: the whole first report, then bytes 2 onward of the
  // second from offset 33. The version is read as NUL-terminated text starting 16 bytes past the
  // base.
  static std::string VersionIn(const ReportBytes& first, const ReportBytes& second, size_t b) {
    std::array<uint8_t, 65> reply{};
    std::copy(first.begin(), first.end(), reply.begin());
    std::copy(second.begin() + 2, second.end(), reply.begin() + 33);
    return std::string(reinterpret_cast<const char*>(reply.data() + b + 16));
  }
  // The reply to 0x60 spans two reports: Transact returns the first, and a separate Read with a
  // 2000 ms limit fetches the second. "<no answer>" matches no version a test expects.
  std::string QueryVersion(Host& host) {
    const std::optional<ReportBytes> first = host.Transact({0x60});
    const std::optional<ReportBytes> second = host.Read(milliseconds(2000));
    if (!first || !second)
      return "<no answer>";
    return VersionIn(*first, *second, host.base());
  }

  // clock_ must stay declared before bus_, which is constructed from it; only clock_.Advance and
  // the bus itself move virtual time.
  ManualClock clock_;
  SimulatedBus bus_{clock_};
  // Tests set this with AddKeyboard; OpenHost and the path lookups use it.
  SimulatedBus::KeyboardId id_ = 0;
};

// --- Interfaces ------------------------------------------------------------------------

TEST_F(BusTest, EachInterfaceDescribesItselfForTheMatchingTable) {
  SimKeyboardConfig config;
  config.hasRawHid = true;
  // With hasRawHid the first keyboard shows both a vendor and a raw-HID interface; the second
  // starts in its bootloader.
  id_ = bus_.AddKeyboard(config);
  SimKeyboardConfig bootloader;
  bootloader.startStage = SimStage::Bootloader;
  const SimulatedBus::KeyboardId second = bus_.AddKeyboard(bootloader);

  struct Row {
    std::string path;
    uint16_t product;
    HidUsage usage;
    std::string name;
  };
  const Row rows[] = {
      {"sim://hv-k75/0/vendor", 0x0475, {0x008C, 0x01}, "Halvane HV-K75 Keyboard"},
      {"sim://hv-k75/0/rawhid", 0x0475, {0xFF60, 0x61}, "Halvane HV-K75 Keyboard"},
      {"sim://hv-k75/1/bootloader", 0xD000, {0x008C, 0x01}, "Halvane HV-K75 Bootloader"},
  };
  // Keyboards are numbered in the order they are added, so the second keyboard's paths carry 1.
  EXPECT_EQ(bus_.PathOf(second, SimInterfaceKind::Bootloader), rows[2].path);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const std::optional<HidDescription> d = bus_.Describe(row.path);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->vendorId, 0x2B71);
    EXPECT_EQ(d->productId, row.product);
    ASSERT_EQ(d->collections.size(), 1u);
    EXPECT_EQ(d->collections[0].usagePage, row.usage.usagePage);
    EXPECT_EQ(d->collections[0].usage, row.usage.usage);
    EXPECT_EQ(d->productString, row.name);
  }
  // The same vendor path in capitals must still be found.
  EXPECT_TRUE(bus_.Describe("SIM://HV-K75/0/VENDOR")) << "paths compare without case";
  // Keyboard 0 runs its application, so its bootloader interface is absent.
  EXPECT_FALSE(bus_.Describe("sim://hv-k75/0/bootloader")) << "not shown while running";
}

TEST_F(BusTest, ListingFailsWholeOrAtOneSlot) {
  SimKeyboardConfig config;
  config.hasRawHid = true;
  id_ = bus_.AddKeyboard(config);
  // Two slots for the keyboard and one for the foreign interface make three, with the foreign one
  // listed last.
  bus_.AddForeignInterface("other://mouse", {0x1234, 0x0001, {{0x0001, 0x02}}, "Mouse"});

  std::optional<std::vector<HidInterfaceSlot>> slots = bus_.ListInterfaces();
  ASSERT_TRUE(slots);
  ASSERT_EQ(slots->size(), 3u);
  EXPECT_EQ((*slots)[2].path, "other://mouse");

  // Only slot 1 is marked not ok; the list keeps all three slots.
  bus_.SetListingFailsAt(1);
  slots = bus_.ListInterfaces();
  ASSERT_TRUE(slots);
  ASSERT_EQ(slots->size(), 3u);
  EXPECT_TRUE((*slots)[0].ok);
  EXPECT_FALSE((*slots)[1].ok);
  EXPECT_TRUE((*slots)[2].ok);

  // A whole failure makes ListInterfaces return no list at all, unlike the per-slot failure above.
  bus_.SetListingFails(true);
  EXPECT_FALSE(bus_.ListInterfaces());
}

// Describe and Open both fail under denied access, and the flag tells that apart from the unknown
// path tried afterwards.
TEST_F(BusTest, DeniedAccessIsToldApartFromAMissingInterface) {
  id_ = bus_.AddKeyboard({});
  const std::string path = bus_.PathOf(id_, SimInterfaceKind::Vendor);
  bus_.SetAccessDenied(true);
  EXPECT_FALSE(bus_.Describe(path));
  EXPECT_TRUE(bus_.LastOpenDeniedAccess());
  EXPECT_FALSE(bus_.Open(path));
  EXPECT_TRUE(bus_.LastOpenDeniedAccess());

  bus_.SetAccessDenied(false);
  EXPECT_FALSE(bus_.Open("sim://nothing/9/vendor"));
  EXPECT_FALSE(bus_.LastOpenDeniedAccess());
  EXPECT_TRUE(bus_.Open(path));
}

// --- Arrivals and removals on the clock --------------------------------------------------

TEST_F(BusTest, EachKeyboardSitsInASocketOfItsOwnUnlessToldOtherwise) {
  SimKeyboardConfig both;
  both.hasRawHid = true;
  const auto first = bus_.AddKeyboard(both);
  const auto second = bus_.AddKeyboard({});
  // A foreign interface belongs to no keyboard and so has no port: PortOf returns "".
  bus_.AddForeignInterface("sim://foreign/0", HidDescription{0x1234, 1, {{0x01, 0x06}}, {}});
  const std::string firstPort = bus_.PortOf(bus_.PathOf(first, SimInterfaceKind::Vendor));
  EXPECT_NE(firstPort, "");
  // Both interfaces of one keyboard share its socket.
  EXPECT_EQ(bus_.PortOf(bus_.PathOf(first, SimInterfaceKind::RawHid)), firstPort);
  EXPECT_NE(bus_.PortOf(bus_.PathOf(second, SimInterfaceKind::Vendor)), firstPort);
  EXPECT_EQ(bus_.PortOf("sim://foreign/0"), "");

  // SetPort overrides the socket name; 0 clears it, and PortOf then returns "".
  bus_.SetPort(second, 9);
  EXPECT_EQ(bus_.PortOf(bus_.PathOf(second, SimInterfaceKind::Vendor)), "9");
  bus_.SetPort(second, 0);
  EXPECT_EQ(bus_.PortOf(bus_.PathOf(second, SimInterfaceKind::Vendor)), "") << "not told";
}

TEST_F(BusTest, SwitchToBootloaderLeavesAndComesBackOnTime) {
  SimKeyboardConfig config;
  config.detachDelay = milliseconds(10);
  config.reattachDelay = milliseconds(300);
  id_ = bus_.AddKeyboard(config);
  Host vendor = OpenHost(SimInterfaceKind::Vendor);
  // Registering the open connection makes its removal arrive as an event that carries the handle.
  const uint64_t registration = bus_.RegisterHandleNotification(vendor.connection());
  EXPECT_NE(registration, 0u);
  const std::string vendorPath = bus_.PathOf(id_, SimInterfaceKind::Vendor);
  const std::string bootloaderPath = bus_.PathOf(id_, SimInterfaceKind::Bootloader);
  const std::string port = bus_.PortOf(vendorPath);
  const Clock::TimePoint start = clock_.Now();

  const std::optional<ReportBytes> dfu = vendor.Transact({0x61});
  ASSERT_TRUE(dfu);
  // For the vendor collection, byte 13 is base 6 plus 7: the keyboard's request to be switched.
  EXPECT_EQ((*dfu)[13], 1) << "asks for its bootloader";
  // The switch is answered at once; departure is only scheduled, 10 ms ahead.
  ASSERT_TRUE(vendor.Transact({0x67})) << "answers before it leaves";
  EXPECT_TRUE(bus_.ReadEvents().empty());
  EXPECT_EQ(bus_.NextEventDue(), start + milliseconds(10));

  clock_.Advance(milliseconds(10));
  std::vector<HidEvent> events = bus_.ReadEvents();
  // Departure gives two events: one for the registered handle, then one for the path.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, HidEventKind::RemoveComplete);
  EXPECT_EQ(events[0].handle, &vendor.connection());
  EXPECT_EQ(events[1].kind, HidEventKind::RemoveComplete);
  EXPECT_EQ(events[1].path, vendorPath);
  EXPECT_EQ(vendor.Write(vendor.Frame({0x60}, 1)), IoStatus::Failed);
  EXPECT_FALSE(bus_.Describe(vendorPath));

  // The next event is due 310 ms after the start: detach 10 ms plus reattach 300 ms.
  EXPECT_EQ(bus_.NextEventDue(), start + milliseconds(310));
  // At 299 ms past departure nothing has arrived; the final millisecond brings the bootloader.
  clock_.Advance(milliseconds(299));
  EXPECT_TRUE(bus_.ReadEvents().empty());
  EXPECT_FALSE(bus_.Describe(bootloaderPath));
  clock_.Advance(milliseconds(1));
  events = bus_.ReadEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, HidEventKind::Arrival);
  EXPECT_EQ(events[0].path, bootloaderPath);
  // Once the arrival has been read no further event is scheduled.
  EXPECT_FALSE(bus_.NextEventDue());

  // The bootloader is another device in the same socket.
  EXPECT_NE(port, "");
  EXPECT_EQ(bus_.PortOf(bootloaderPath), port);

  Host bootloader = OpenHost(SimInterfaceKind::Bootloader);
  const std::optional<ReportBytes> r = bootloader.Transact({0x61});
  ASSERT_TRUE(r);
  // Length byte 9 means the reply has no switch-request byte; bytes 10 and 11 are major and minor.
  EXPECT_EQ((*r)[3], 9) << "a bootloader does not ask for itself";
  EXPECT_EQ((*r)[10], 1);
  EXPECT_EQ((*r)[11], 0) << "the bootloader behind the switch speaks 1.0";
}

// Unplug signals the handle at once, ReadEvents drains the event and clears the signal, and Replug
// signals again with an arrival.
TEST_F(BusTest, EventsWhoseTimeHasComeSignalTheEventHandle) {
  id_ = bus_.AddKeyboard({});
  ASSERT_TRUE(bus_.StartNotifications());
  const WaitHandle handle = bus_.EventHandle();
  ASSERT_TRUE(handle.Valid());
  EXPECT_FALSE(Signalled(handle));

  bus_.Unplug(id_);
  EXPECT_TRUE(Signalled(handle));
  EXPECT_EQ(bus_.ReadEvents().size(), 1u);
  EXPECT_FALSE(Signalled(handle));

  bus_.Replug(id_);
  EXPECT_TRUE(Signalled(handle));
  const std::vector<HidEvent> events = bus_.ReadEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, HidEventKind::Arrival);
}

// A loop that only waits on the handle, calling nothing of the bus, still sees a keyboard
// leave for its bootloader and come back: nothing but the clock moves.
TEST_F(BusTest, EventsThatComeDueWithTimeWakeAPlainWaitOnTheHandle) {
  SimKeyboardConfig config;
  config.detachDelay = milliseconds(10);
  config.reattachDelay = milliseconds(300);
  id_ = bus_.AddKeyboard(config);
  ASSERT_TRUE(bus_.StartNotifications());
  const WaitHandle handle = bus_.EventHandle();
  ASSERT_TRUE(handle.Valid());
  Host vendor = OpenHost(SimInterfaceKind::Vendor);
  // The Host sends 0x67, so the keyboard leaves 10 ms later and its bootloader arrives 300 ms
  // after that.
  ASSERT_TRUE(vendor.Transact({0x67}));  // leaves 10 ms later, back 300 ms after that
  ASSERT_TRUE(bus_.ReadEvents().empty());

  clock_.Advance(milliseconds(9));
  // The 60 ms limit is real time; at 9 ms of virtual time nothing is due, so the wait must time
  // out.
  EXPECT_FALSE(WaitForAny({&handle, 1}, milliseconds(60))) << "not due yet";
  clock_.Advance(milliseconds(1));
  // Advancing the clock alone must signal the handle, since the test calls nothing else on the
  // bus; the generous real-time limit covers scheduling delays.
  ASSERT_TRUE(WaitForAny({&handle, 1}, milliseconds(5000))) << "the departure";
  std::vector<HidEvent> events = bus_.ReadEvents();
  ASSERT_FALSE(events.empty());
  // No handle is registered here, so the path's removal is the last event.
  EXPECT_EQ(events.back().kind, HidEventKind::RemoveComplete);

  clock_.Advance(milliseconds(300));
  ASSERT_TRUE(WaitForAny({&handle, 1}, milliseconds(5000))) << "the bootloader's arrival";
  events = bus_.ReadEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, HidEventKind::Arrival);
  EXPECT_EQ(events[0].path, bus_.PathOf(id_, SimInterfaceKind::Bootloader));
}

TEST_F(BusTest, UnregisteredHandleIsNotReportedOnRemoval) {
  id_ = bus_.AddKeyboard({});
  Host vendor = OpenHost(SimInterfaceKind::Vendor);
  // Registration is undone at once; the removal below still appears, but with a null handle.
  bus_.UnregisterHandleNotification(bus_.RegisterHandleNotification(vendor.connection()));
  bus_.Unplug(id_);
  const std::vector<HidEvent> events = bus_.ReadEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].handle, nullptr);
}

TEST_F(BusTest, NotificationsCanFailToStart) {
  bus_.SetNotificationsFail(true);
  EXPECT_FALSE(bus_.StartNotifications());
}

// --- Whole updates ------------------------------------------------------------------------

struct ReattachCase {
  const char* name;
  uint8_t mode;
  bool identityBlock;
  const char* expectedVersion;
  friend void PrintTo(const ReattachCase& c, std::ostream* os) { *os << c.name; }
};

class ReattachTest : public BusTest, public ::testing::WithParamInterface<ReattachCase> {};

TEST_P(ReattachTest, ApplicationComesBackWithTheFlashedVersion) {
  const ReattachCase& c = GetParam();
  SimKeyboardConfig config;
  config.startStage = SimStage::Bootloader;
  config.version = "1.0.2";
  id_ = bus_.AddKeyboard(config);
  Host bootloader = OpenHost(SimInterfaceKind::Bootloader);

  // A 70-byte run of 0x5A carries no identity block, so the version configured at start stays.
  Bytes plain = c.identityBlock ? ImageWithIdentity("HV-K75", "2.3.4", 70) : Bytes(70, 0x5A);
  // Mode 1 sends the nibble-swapped form on the wire, while the target CRC is always over the
  // plain image.
  Flash(bootloader, c.mode == 1 ? SwapNibbles(plain) : plain, c.mode, Crc(plain));

  // After EndUpdate the bootloader leaves 10 ms later and the application's vendor interface
  // arrives 300 ms after that.
  clock_.Advance(milliseconds(10));
  std::vector<HidEvent> events = bus_.ReadEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, HidEventKind::RemoveComplete);
  clock_.Advance(milliseconds(300));
  events = bus_.ReadEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].path, bus_.PathOf(id_, SimInterfaceKind::Vendor));

  Host vendor = OpenHost(SimInterfaceKind::Vendor);
  // The version comes from the flashed identity block when there is one, else from config.version.
  EXPECT_EQ(QueryVersion(vendor), c.expectedVersion);
}

INSTANTIATE_TEST_SUITE_P(Images, ReattachTest,
                         ::testing::Values(ReattachCase{"RawImage", 0, true, "2.3.4"},
                                           ReattachCase{"ContainerPayload", 1, true, "2.3.4"},
                                           ReattachCase{"NoIdentityBlock", 0, false, "1.0.2"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BusTest, RawHidUpdatesInPlaceAndReportsTheNewVersion) {
  SimKeyboardConfig config;
  // Raw HID only, with application minor 0, so Flash's unindexed blocks fit it.
  config.hasVendor = false;
  config.hasRawHid = true;
  config.applicationMinor = 0;
  id_ = bus_.AddKeyboard(config);
  Host raw = OpenHost(SimInterfaceKind::RawHid);
  const Bytes image = ImageWithIdentity("HV-K75", "1.1.0", 33);
  Flash(raw, image, 0, Crc(image));

  // An update over raw HID does not leave the bus; even after a second no event is due.
  clock_.Advance(milliseconds(1000));
  EXPECT_TRUE(bus_.ReadEvents().empty()) << "stays on the bus";
  EXPECT_EQ(QueryVersion(raw), "1.1.0");
}

// Blocks and EndUpdate with no VerifyImage in between must not start the application.
TEST_F(BusTest, EndWithoutAVerifiedImageKeepsTheBootloader) {
  SimKeyboardConfig config;
  config.startStage = SimStage::Bootloader;
  id_ = bus_.AddKeyboard(config);
  Host bootloader = OpenHost(SimInterfaceKind::Bootloader);
  ASSERT_TRUE(bootloader.Transact({0x63}));
  ASSERT_TRUE(bootloader.Transact({0x64, 0x01, 0x02}));
  ASSERT_TRUE(bootloader.Transact({0x66}));
  clock_.Advance(std::chrono::seconds(5));
  EXPECT_TRUE(bus_.ReadEvents().empty());
  EXPECT_EQ(bus_.Status(id_).stage, SimStage::Bootloader);
}

// --- Faults seen on the connection ---------------------------------------------------------

TEST_F(BusTest, BootloaderThatNeverComesBack) {
  SimKeyboardConfig config;
  // The switch still removes the application, but no arrival is ever scheduled.
  config.faults.bootloaderNeverReturns = true;
  id_ = bus_.AddKeyboard(config);
  Host vendor = OpenHost(SimInterfaceKind::Vendor);
  ASSERT_TRUE(vendor.Transact({0x67}));
  clock_.Advance(std::chrono::seconds(1));
  EXPECT_EQ(bus_.ReadEvents().size(), 1u);
  EXPECT_FALSE(bus_.NextEventDue());
  // Even a minute later nothing arrives; only a manual Replug brings the keyboard back, in its
  // bootloader.
  clock_.Advance(std::chrono::minutes(1));
  EXPECT_TRUE(bus_.ReadEvents().empty());

  bus_.Replug(id_);
  const std::vector<HidEvent> events = bus_.ReadEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].path, bus_.PathOf(id_, SimInterfaceKind::Bootloader));
}

TEST_F(BusTest, PulledMidTransferFailsTheConnectionAndIsRemoved) {
  SimKeyboardConfig config;
  config.startStage = SimStage::Bootloader;
  // PullAfter on the second 0x64: the block is written, then the cable comes out before the reply.
  config.faults.commandFaults = {SimCommandFault::Of(SimReplyFault::PullAfter, 0x64).Nth(2)};
  id_ = bus_.AddKeyboard(config);
  Host bootloader = OpenHost(SimInterfaceKind::Bootloader);
  ASSERT_TRUE(bootloader.Transact({0x63}));
  ASSERT_TRUE(bootloader.Transact({0x64, 0x01}));
  EXPECT_FALSE(bootloader.Transact({0x64, 0x02}));
  // The write got through; it is the read that fails, because the device left.
  EXPECT_EQ(bootloader.lastWrite(), IoStatus::Ok);
  EXPECT_EQ(bootloader.lastRead(), IoStatus::Failed);
  // Once pulled, later writes on the connection fail too.
  EXPECT_FALSE(bootloader.Transact({0x64, 0x03}));
  EXPECT_EQ(bootloader.lastWrite(), IoStatus::Failed);

  const std::vector<HidEvent> events = bus_.ReadEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, HidEventKind::RemoveComplete);
  EXPECT_FALSE(bus_.Status(id_).attached);

  bus_.Replug(id_);
  EXPECT_TRUE(bus_.Describe(bus_.PathOf(id_, SimInterfaceKind::Bootloader)))
      << "a half-flashed keyboard comes back in its bootloader";
}

// Dropping 0x61's reply costs Transact its full read limit, 500 ms of virtual time. The request
// still counts on the device, and other commands are unaffected.
TEST_F(BusTest, ReplyThatNeverComesCostsTheWholeLimit) {
  SimKeyboardConfig config;
  config.faults.commandFaults = {SimCommandFault::Drop(0x61)};
  id_ = bus_.AddKeyboard(config);
  Host vendor = OpenHost(SimInterfaceKind::Vendor);
  const Clock::TimePoint start = clock_.Now();
  EXPECT_FALSE(vendor.Transact({0x61}));
  EXPECT_EQ(vendor.lastRead(), IoStatus::Timeout);
  EXPECT_EQ(clock_.Now() - start, milliseconds(500));
  EXPECT_EQ(bus_.Status(id_).requests.size(), 1u) << "the device did get the request";
  EXPECT_TRUE(vendor.Transact({0x60}));
}

// Each case lists the write status, when the write ends and when the reply arrives, all in ms from
// the start.
struct LatencyCase {
  const char* name;
  int latencyMs;
  IoStatus write;
  int writeDoneAtMs;
  int replyAtMs;  // -1: no reply
  friend void PrintTo(const LatencyCase& c, std::ostream* os) { *os << c.name; }
};

class LatencyTest : public BusTest, public ::testing::WithParamInterface<LatencyCase> {};

// Latency applies in each direction, so a reply comes at twice the latency (40 gives 80). Writes
// are capped at 100 ms: at 150 ms the write times out at 100, the device never gets the request,
// and no reply follows.
TEST_P(LatencyTest, EachReportTakesTheLatencyToCross) {
  const LatencyCase& c = GetParam();
  SimKeyboardConfig config;
  config.faults.reportLatency = milliseconds(c.latencyMs);
  id_ = bus_.AddKeyboard(config);
  Host vendor = OpenHost(SimInterfaceKind::Vendor);
  const Clock::TimePoint start = clock_.Now();

  EXPECT_EQ(vendor.Write(vendor.Frame({0x61}, 1)), c.write);
  EXPECT_EQ(clock_.Now() - start, milliseconds(c.writeDoneAtMs));
  const std::optional<ReportBytes> reply = vendor.Read();
  EXPECT_EQ(reply.has_value(), c.replyAtMs >= 0);
  if (c.replyAtMs >= 0) {
    EXPECT_EQ(clock_.Now() - start, milliseconds(c.replyAtMs));
  }
  EXPECT_EQ(bus_.Status(id_).requests.size(), c.write == IoStatus::Ok ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Latencies, LatencyTest,
    ::testing::Values(LatencyCase{"None", 0, IoStatus::Ok, 0, 0},
                      LatencyCase{"Some", 40, IoStatus::Ok, 40, 80},
                      LatencyCase{"AtTheWriteLimit", 100, IoStatus::Ok, 100, 200},
                      LatencyCase{"BeyondTheWriteLimit", 150, IoStatus::Timeout, 100, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BusTest, LateReplyMissesTheReaderAndWaitsForTheNextRead) {
  SimKeyboardConfig config;
  // The reply is held for 700 ms, longer than Transact's read limit.
  config.faults.commandFaults = {SimCommandFault::Delay(0x61, milliseconds(700))};
  id_ = bus_.AddKeyboard(config);
  Host vendor = OpenHost(SimInterfaceKind::Vendor);
  const Clock::TimePoint start = clock_.Now();
  EXPECT_FALSE(vendor.Transact({0x61}));
  EXPECT_EQ(vendor.lastRead(), IoStatus::Timeout);
  // The late reply waits in the connection's input; a fresh Read with a 1000 ms limit receives it
  // at 700 ms from the start.
  const std::optional<ReportBytes> late = vendor.Read(milliseconds(1000));
  ASSERT_TRUE(late);
  // Byte 8 is base 6 plus 2 on the vendor collection, where the reply echoes its command.
  EXPECT_EQ((*late)[8], 0x61);
  EXPECT_EQ(clock_.Now() - start, milliseconds(700));
}

TEST_F(BusTest, FlushDropsOnlyReportsThatHaveArrived) {
  SimKeyboardConfig config;
  // Only the second report of 0x60's reply is held back 300 ms; the first arrives at once.
  config.faults.commandFaults = {SimCommandFault::Delay(0x60, milliseconds(300)).FromReport(2)};
  id_ = bus_.AddKeyboard(config);
  Host vendor = OpenHost(SimInterfaceKind::Vendor);
  ASSERT_EQ(vendor.Write(vendor.Frame({0x60}, 1)), IoStatus::Ok);
  // Flush drops the first report, which has arrived, but not the second, which is still in
  // transit.
  vendor.connection().FlushInput();
  const std::optional<ReportBytes> second = vendor.Read();
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)[1], 1) << "the continuation report";
}

// --- Two threads ----------------------------------------------------------------------------

TEST_F(BusTest, CloseFromAnotherThreadEndsABlockedRead) {
  id_ = bus_.AddKeyboard({});
  Host vendor = OpenHost(SimInterfaceKind::Vendor);
  // The flag is raised just before the Read call, so Close may land before or during the blocking
  // Read; both must end in Failed.
  std::atomic<bool> reading{false};
  std::thread closer([&] {
    while (!reading)
      std::this_thread::yield();
    vendor.connection().Close();
  });
  reading = true;
  ReportBytes r{};
  // A one-hour limit ensures only Close can end this read.
  EXPECT_EQ(vendor.connection().Read(Report(r), std::chrono::hours(1)), IoStatus::Failed);
  closer.join();
  EXPECT_EQ(vendor.Write(vendor.Frame({0x60}, 1)), IoStatus::Failed);
}

TEST_F(BusTest, WorkerTrafficAndUiCallsRunSideBySide) {
  SimKeyboardConfig config;
  config.startStage = SimStage::Bootloader;
  // A 2 ms latency keeps the worker's transfer in flight long enough to overlap the main thread's
  // calls.
  config.faults.reportLatency = milliseconds(2);
  id_ = bus_.AddKeyboard(config);
  Host bootloader = OpenHost(SimInterfaceKind::Bootloader);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    const Bytes image = ImageWithIdentity("HV-K75", "9.9.9", 200);
    Flash(bootloader, image, 0, Crc(image));
    done = true;
  });
  size_t events = 0;
  // The main thread keeps calling the bus while the worker flashes; counted events must come only
  // from the update itself.
  while (!done) {
    events += bus_.ReadEvents().size();
    (void)bus_.ListInterfaces();
    (void)bus_.Describe(bus_.PathOf(id_, SimInterfaceKind::Bootloader));
    (void)bus_.NextEventDue();
    (void)bus_.Status(id_);
  }
  worker.join();
  // The bootloader's 10 ms departure and 300 ms reattach both fall within this second.
  clock_.Advance(std::chrono::seconds(1));
  events += bus_.ReadEvents().size();
  EXPECT_EQ(events, 2u);  // the bootloader left, the application came
  EXPECT_EQ(bus_.Status(id_).version, "9.9.9");
}

}  // namespace
}  // namespace halvane::sim_test
