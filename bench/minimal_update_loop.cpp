/*
 * Sends a complete update as bare request/reply transactions, where each request is framed,
 * written after the input is flushed, and then answered by one read. BareInterface binds a
 * connection to a device mode so that frames and input report IDs match that interface.
 * RunMinimalUpdate queries the application interface and switches it to the bootloader, then polls
 * the bus for the bootloader's arrival. It then hands that interface to RunMinimalTransfer, which
 * writes the blocks and asks the device to verify a CRC. Any unanswered request ends the run with
 * ok still false and blocks left at the number answered so far.
 */
#include "minimal_update_loop.h"

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <string>

#include "firmware/crc32.h"
#include "protocol/device_commands.h"
#include "protocol/send_command.h"

namespace halvane::bench {
namespace {

constexpr uint8_t kTypePlain = 0;
constexpr uint8_t kTypeTransfer = 1;
constexpr size_t kBlockBytes = 16;
// The device-info reply goes on in a second report when its length byte is above this.
constexpr uint8_t kSingleReportLength = 25;
// Longer than the keyboard takes to leave and come back; only a broken bus gets here.
constexpr Clock::Duration kSwitchLimit{10'000};

class BareInterface {
 public:
  BareInterface(std::shared_ptr<HidConnection> connection, HidDeviceMode mode)
      : connection_(std::move(connection)), mode_(mode) {}

  [[nodiscard]] bool Transact(std::span<const uint8_t> payload, uint8_t type, ReplyBuffer& reply) {
    const std::array<uint8_t, 65> frame = BuildFrame(mode_, payload, type, Resend::No);
    // Stale input is dropped so the read below returns the reply to this request.
    connection_->FlushInput();
    if (connection_->Write(ConstReport(frame.data(), kReportSize), kWriteLimit) != IoStatus::Ok)
      return false;
    // The input report ID for this mode is placed in the first byte before the read.
    reply[0] = InputReportId(mode_);
    return connection_->Read(Report(reply.data(), kReportSize), kReadLimit) == IoStatus::Ok;
  }

  [[nodiscard]] bool Command(uint8_t code) {
    ReplyBuffer reply{};
    const uint8_t payload[] = {code};
    return Transact(payload, kTypePlain, reply);
  }

  // The identity query answers in one or two reports; the second is read as the updater does.
  [[nodiscard]] bool QueryIdentity() {
    ReplyBuffer reply{};
    const uint8_t payload[] = {kCommandQueryDeviceInfo};
    if (!Transact(payload, kTypePlain, reply))
      return false;
    // reply[3] is the reply's length byte; only above 25 does a second report follow, which is
    // read and discarded under its own time limit.
    if (reply[3] > kSingleReportLength) {
      ReplyBuffer second{};
      second[0] = InputReportId(mode_);
      return connection_->Read(Report(second.data(), kReportSize), kSecondReportLimit) ==
             IoStatus::Ok;
    }
    return true;
  }

 private:
  std::shared_ptr<HidConnection> connection_;
  HidDeviceMode mode_;
};

// Waits, on `clock`, for the interface at `path` to arrive.
bool WaitForArrival(SimulatedBus& bus, Clock& clock, const std::string& path) {
  const Clock::TimePoint limit = clock.Now() + kSwitchLimit;
  for (;;) {
    for (const HidEvent& event : bus.ReadEvents()) {
      if (event.kind == HidEventKind::Arrival && event.path == path)
        return true;
    }
    const Clock::TimePoint now = clock.Now();
    if (now >= limit)
      return false;
    // The clock sleeps until the next bus event is due, capped at 10 and floored at 0; with
    // nothing due it sleeps 1.
    const Clock::TimePoint due = bus.NextEventDue().value_or(now + Clock::Duration(1));
    clock.SleepFor(std::clamp(due - now, Clock::Duration(0), Clock::Duration(10)));
  }
}

}  // namespace

MinimalUpdateResult RunMinimalUpdate(SimulatedBus& bus, SimulatedBus::KeyboardId keyboard,
                                     Clock& clock, const std::vector<uint8_t>& image,
                                     const std::function<void(uint32_t offset)>& afterBlock) {
  MinimalUpdateResult result;
  // Notifications start before the switch command, so the bootloader's arrival is queued for
  // WaitForArrival.
  if (!bus.StartNotifications())
    return result;

  {
    // The block scope releases the application connection before waiting for the bootloader.
    BareInterface application(bus.Open(bus.PathOf(keyboard, SimInterfaceKind::Vendor)),
                              HidDeviceMode::Vendor);
    if (!application.QueryIdentity() || !application.Command(kCommandQueryDfuInfo) ||
        !application.Command(kCommandEnterBootloader))
      return result;
  }
  const std::string bootloaderPath = bus.PathOf(keyboard, SimInterfaceKind::Bootloader);
  if (!WaitForArrival(bus, clock, bootloaderPath))
    return result;

  // If the open fails, RunMinimalTransfer returns the not-ok result.
  return RunMinimalTransfer(bus.Open(bootloaderPath), image, afterBlock);
}

MinimalUpdateResult RunMinimalTransfer(const std::shared_ptr<HidConnection>& connection,
                                       const std::vector<uint8_t>& image,
                                       const std::function<void(uint32_t offset)>& afterBlock) {
  MinimalUpdateResult result;
  if (!connection)
    return result;
  BareInterface bootloader(connection, HidDeviceMode::Bootloader);
  ReplyBuffer reply{};
  const uint8_t setMode[] = {kCommandSetUpdateMode, 0};
  const uint8_t begin[] = {kCommandBeginUpdate};
  if (!bootloader.QueryIdentity() || !bootloader.Command(kCommandQueryDfuInfo) ||
      !bootloader.Transact(setMode, kTypePlain, reply) ||
      !bootloader.Transact(begin, kTypeTransfer, reply))
    return result;

  // Protocol minor version 0 (a bootloader reached by a switch): the block payload is the
  // command code and the image bytes.
  std::array<uint8_t, 1 + kBlockBytes> block{kCommandWriteBlock};
  // A 40-byte image is sent as blocks at 0, 16 and 32, with the last carrying 8 bytes, so its
  // payload is 9 bytes.
  for (size_t offset = 0; offset < image.size(); offset += kBlockBytes) {
    const size_t length = std::min(kBlockBytes, image.size() - offset);
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), length, block.begin() + 1);
    if (!bootloader.Transact(std::span<const uint8_t>(block.data(), 1 + length), kTypeTransfer,
                             reply))
      return result;
    ++result.blocks;
    if (afterBlock)
      afterBlock(static_cast<uint32_t>(offset));
  }

  // The CRC covers the whole image and is stored little-endian twice, in bytes 1-4 and 5-8.
  const uint32_t crc = Crc32(image.data(), static_cast<uint32_t>(image.size()));
  std::array<uint8_t, 9> verify{kCommandVerifyImage};
  for (int i = 0; i < 4; ++i) {
    verify[1 + i] = static_cast<uint8_t>(crc >> (8 * i));
    verify[5 + i] = static_cast<uint8_t>(crc >> (8 * i));
  }
  // The reply is cleared so bytes left from the last block reply cannot pass the status check.
  reply = {};
  if (!bootloader.Transact(verify, kTypePlain, reply))
    return result;
  // Verify status at reply base + 4 (base 6 on the bootloader's collection).
  const bool verified = reply[6] == kReplyMarker && reply[10] == 0;
  // The end command is sent whatever the verify status was; if it is unanswered, ok stays false.
  if (!bootloader.Command(kCommandEndUpdate))
    return result;
  result.ok = verified;
  return result;
}

}  // namespace halvane::bench
