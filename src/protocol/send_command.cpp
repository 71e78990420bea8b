#include "protocol/send_command.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace halvane {
namespace {

constexpr uint8_t kStartByte = 0xAA;
constexpr uint8_t kTypeBase = 0x55;
// 6 header bytes and 2 checksum bytes leave 25 payload bytes in a 33-byte report.
constexpr size_t kMaxPayload = kReportSize - 8;

// The device matches replies to requests by this byte, and a bootloader tells a resend from a
// new block by it: each keyboard must see the numbers run on from its own last one. One counter
// for the process serves every interface whose port is unknown (and one keyboard updated at a
// time); a keyboard whose port is known has its own, kept by port, so that keyboards updated at
// once do not move each other's numbers on (a resend would otherwise carry another keyboard's
// number, and a new block could pass for a resend).
std::atomic<uint8_t> g_sequence{1};
std::mutex g_portSequencesMutex;
std::map<std::string, std::unique_ptr<std::atomic<uint8_t>>, std::less<>> g_portSequences;

std::atomic<uint8_t>& SequenceOf(std::string_view port) {
  if (port.empty())
    return g_sequence;
  std::lock_guard lock(g_portSequencesMutex);
  auto at = g_portSequences.find(port);
  if (at == g_portSequences.end()) {
    at = g_portSequences
             .emplace(std::string(port), std::make_unique<std::atomic<uint8_t>>(uint8_t{1}))
             .first;
  }
  return *at->second;
}

// The observer is off on every ordinary run; the flag keeps the per-report cost of that case to
// one relaxed load. The mutex only guards swapping the observer while reports flow.
std::atomic<bool> g_observerSet{false};
std::mutex g_observerMutex;
ReportObserver g_observer;

uint8_t NextAfter(uint8_t value) {
  return value == 255 ? 1 : static_cast<uint8_t>(value + 1);
}
uint8_t Before(uint8_t value) {
  return value <= 1 ? 255 : static_cast<uint8_t>(value - 1);
}

// Takes the sequence byte for one frame and moves the counter on.
uint8_t TakeSequence(std::atomic<uint8_t>& sequence, Resend resend) {
  uint8_t current = sequence.load(std::memory_order_relaxed);
  for (;;) {
    // A resend repeats the number of the request it stands in for, so the device can tell it
    // from a new block; the counter then stays there for the next normal frame.
    const uint8_t carried = resend == Resend::Yes ? Before(current) : current;
    const uint8_t next = resend == Resend::Yes ? carried : NextAfter(current);
    if (sequence.compare_exchange_weak(current, next, std::memory_order_relaxed)) {
      return carried;
    }
  }
}

DeviceResult ToResult(IoStatus status) {
  switch (status) {
    case IoStatus::Ok:
      return DeviceResult::Ok;
    case IoStatus::Timeout:
      return DeviceResult::Timeout;
    case IoStatus::Failed:
      break;
  }
  return DeviceResult::IoFailed;
}

}  // namespace

uint8_t OutputReportId(HidDeviceMode mode) {
  return mode == HidDeviceMode::RawHid ? 0x00 : 0xB2;
}

uint8_t InputReportId(HidDeviceMode mode) {
  return mode == HidDeviceMode::RawHid ? 0x00 : 0xB1;
}

size_t ReplyBase(HidDeviceMode mode) {
  return mode == HidDeviceMode::RawHid ? 7 : 6;
}

uint8_t GetSequenceCounter() {
  return g_sequence.load(std::memory_order_relaxed);
}

void SetSequenceCounter(uint8_t value) {
  g_sequence.store(value == 0 ? 1 : value, std::memory_order_relaxed);
}

std::array<uint8_t, 65> BuildFrame(HidDeviceMode mode, std::span<const uint8_t> payload,
                                   uint8_t type, Resend resend, std::string_view port) {
  // Longer payloads are a caller's fault; never let one run past the report.
  payload = payload.first(std::min(payload.size(), kMaxPayload));
  const auto length = static_cast<uint8_t>(payload.size() + 2);

  std::array<uint8_t, 65> frame{};
  frame[0] = OutputReportId(mode);
  frame[1] = kStartByte;
  frame[2] = static_cast<uint8_t>(kTypeBase + type);
  frame[3] = length;
  frame[4] = static_cast<uint8_t>(~length);
  frame[5] = TakeSequence(SequenceOf(port), resend);

  uint16_t sum = 0;
  size_t at = 6;
  for (uint8_t byte : payload) {
    frame[at++] = byte;
    sum = static_cast<uint16_t>(sum + byte);
  }
  frame[at++] = static_cast<uint8_t>(sum & 0xFF);
  frame[at] = static_cast<uint8_t>(sum >> 8);
  return frame;
}

DeviceResult SendCommand(HidDeviceEntry& entry, std::span<const uint8_t> payload, uint8_t type,
                         Resend resend, ReplyBuffer& reply) {
  if (payload.empty() || payload.size() > kMaxPayload)
    return DeviceResult::IoFailed;

  const HidDeviceMode mode = entry.mode;
  // Built before the connection is looked at: the sequence moves on even when nothing can be
  // sent, as it does for any other failed transaction.
  const std::array<uint8_t, 65> frame = BuildFrame(mode, payload, type, resend, entry.port);

  // Held for the whole transaction, so a removal on the UI thread cannot free the connection
  // under us; a closed connection fails its calls instead.
  const std::shared_ptr<HidConnection> connection = entry.Handle();
  if (!connection)
    return DeviceResult::IoFailed;

  // A reply still queued from an earlier, abandoned request must not pass for this one's.
  connection->FlushInput();

  const ConstReport out(frame.data(), kReportSize);
  ObserveReport(true, out);
  const IoStatus written = connection->Write(out, kWriteLimit);
  if (written != IoStatus::Ok)
    return ToResult(written);

  ReplyBuffer received{};
  received[0] = InputReportId(mode);
  const Report in(received.data(), kReportSize);
  const IoStatus read = connection->Read(in, kReadLimit);
  if (read != IoStatus::Ok)
    return ToResult(read);
  ObserveReport(false, in);

  reply = received;
  return DeviceResult::Ok;
}

void SetReportObserver(ReportObserver observer) {
  std::lock_guard lock(g_observerMutex);
  g_observer = std::move(observer);
  g_observerSet.store(static_cast<bool>(g_observer), std::memory_order_relaxed);
}

void ObserveReport(bool out, std::span<const uint8_t, 33> report) {
  if (!g_observerSet.load(std::memory_order_relaxed))
    return;
  std::lock_guard lock(g_observerMutex);
  if (g_observer)
    g_observer(out, report);
}

}  // namespace halvane
