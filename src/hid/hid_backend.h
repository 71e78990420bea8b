#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace halvane {

// Every report crosses the seam in one shape: report ID first, then 32 bytes. Backends whose
// devices use unnumbered reports add or drop the 0x00 themselves.
inline constexpr size_t kReportSize = 33;
using Report = std::span<uint8_t, kReportSize>;
using ConstReport = std::span<const uint8_t, kReportSize>;

enum class IoStatus {
  Ok,       // the transfer completed
  Timeout,  // it did not complete within the limit
  Failed,   // it failed or could not start (device gone, connection closed)
};

// One HID interface opened for reports.
//
// Thread safety: the I/O members are used by one thread at a time (the protocol allows one
// transaction in the process), but Close() may come from the UI thread while another thread is
// inside Write/Read: it must make that call end soon with Failed and every later call fail at
// once. The object itself is freed only when its last owner lets go.
class HidConnection {
 public:
  virtual ~HidConnection() = default;

  // Writes one output report. Blocks at most `limit`.
  [[nodiscard]] virtual IoStatus Write(ConstReport report, std::chrono::milliseconds limit) = 0;
  // Reads one input report into `report` (byte 0 = report ID). Blocks at most `limit`.
  // Byte 0 of `report` holds the report ID expected on entry: where one handle carries several
  // collections, reports under other IDs are not the reply and are passed over.
  // On anything but Ok, `report` is unchanged.
  [[nodiscard]] virtual IoStatus Read(Report report, std::chrono::milliseconds limit) = 0;
  // Discards input reports that arrived before this call. Never blocks.
  virtual void FlushInput() = 0;
  // The product string as the device reports it (UTF-8); nullopt when it cannot be read.
  [[nodiscard]] virtual std::optional<std::string> ProductString() = 0;
  // Any thread; idempotent.
  virtual void Close() = 0;
};

struct HidUsage {
  uint16_t usagePage = 0;
  uint16_t usage = 0;
};

// What the first, plain open of an interface tells: its attributes and its top-level
// collections (a Linux hidraw node may carry several; Windows gives one per interface).
struct HidDescription {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::vector<HidUsage> collections;
};

// One slot of an interface walk. `ok` false: asking for this index failed (the walk goes on).
struct HidInterfaceSlot {
  bool ok = true;
  std::string path;
};

enum class HidEventKind {
  Arrival,         // an interface appeared (by path)
  QueryRemove,     // the system asks whether it may remove it
  RemovePending,   // it is being removed
  RemoveComplete,  // it is gone
};

// An arrival or removal. Exactly one of `path` (an interface event) and `handle` (an event of
// one open connection registered with RegisterHandleNotification) identifies the interface.
struct HidEvent {
  HidEventKind kind = HidEventKind::Arrival;
  std::string path;
  const HidConnection* handle = nullptr;
};

// The platform under the HID manager. Two implementations: Linux (hidapi/hidraw + libudev)
// and the emulated bus. All members are called on the UI thread unless said otherwise.
class HidBackend {
 public:
  virtual ~HidBackend() = default;

  // Starts the source of arrival and removal events. False when it cannot be set up (the
  // program then cannot follow devices and refuses to start).
  [[nodiscard]] virtual bool StartNotifications() = 0;
  // Ends that source (the manager's teardown). Idempotent; harmless when never started.
  virtual void StopNotifications() {}
  // A descriptor that becomes readable when ReadEvents has something; -1 when there is none.
  [[nodiscard]] virtual int EventFd() const = 0;
  // Takes the events that are ready, oldest first. Never blocks.
  [[nodiscard]] virtual std::vector<HidEvent> ReadEvents() = 0;

  // The HID interfaces present now; nullopt when the set cannot be had at all.
  [[nodiscard]] virtual std::optional<std::vector<HidInterfaceSlot>> ListInterfaces() = 0;
  // The plain open: attributes and collections of one interface, or nullopt when it cannot be
  // opened or read.
  [[nodiscard]] virtual std::optional<HidDescription> Describe(const std::string& path) = 0;
  // The open for reports; null when it fails.
  [[nodiscard]] virtual std::shared_ptr<HidConnection> Open(const std::string& path) = 0;

  // Events of one open connection (removal by handle). Returns a registration, 0 when the
  // backend has none; Unregister ends it.
  [[nodiscard]] virtual uint64_t RegisterHandleNotification(const HidConnection& connection) = 0;
  virtual void UnregisterHandleNotification(uint64_t registration) = 0;

  // True when the last Describe/Open failed for lack of permission (so the front ends can
  // point at the udev rule).
  [[nodiscard]] virtual bool LastOpenDeniedAccess() const { return false; }
};

}  // namespace halvane
