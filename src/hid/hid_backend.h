#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/wait_handle.h"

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

// One HID interface opened for reports. Each member says how long it may block, which thread
// calls it and what it gives.
//
// Threads: Write, Read and FlushInput come from one thread at a time (the update's worker: the
// protocol allows one transaction in the process). Close comes from any thread, the UI thread
// included, while another thread may be inside Write or Read, and does not wait for that call.
// The object itself is freed only when its last owner lets go.
//
// A gone device fails every call that needs it (Failed, never Ok), even with reports of it
// still queued; its removal event may be read before or after that.
class HidConnection {
 public:
  virtual ~HidConnection() = default;

  // Writes one output report.
  // Blocks at most `limit`. Linux cannot abandon a hidraw write, which ends only when the
  // device takes the report or the kernel gives up (5 s for a USB device): its write runs on
  // a thread of the connection, and one still held at the limit is Failed there; the next
  // Write waits, within its own limit, for it to end (see HidrawConnection).
  // Ok: the report went out. Timeout: not within `limit`; the device may or may not have it.
  // Failed: closed (a Close during the write included), gone, or the transfer failed.
  [[nodiscard]] virtual IoStatus Write(ConstReport report, std::chrono::milliseconds limit) = 0;

  // Reads one input report into `report` (byte 0 = report ID). Byte 0 holds the report ID
  // expected on entry: where one handle carries several collections, reports under other IDs
  // are not the reply and are passed over.
  // Blocks at most `limit`; a Close from another thread ends it within a short slice (hidraw:
  // 50 ms).
  // Ok: `report` holds the report. Timeout: none came within `limit`. Failed: closed, gone, or
  // the read failed. On anything but Ok, `report` is unchanged.
  [[nodiscard]] virtual IoStatus Read(Report report, std::chrono::milliseconds limit) = 0;

  // Discards the input reports queued before this call (hidraw: at most 256, so a device that
  // never stops sending cannot hold it). Never waits for the device.
  // Closed or gone: does nothing; the next Write or Read fails.
  virtual void FlushInput() = 0;

  // Any thread; never blocks; idempotent. A Read in progress ends within its short slice and
  // a Write in progress at once (Linux: the held transfer goes on without it); both give Failed,
  // even when the report went out or came in. Every later call fails at once. The platform
  // handle is released once no call is inside it, at the latest when the last owner lets go.
  virtual void Close() = 0;
};

struct HidUsage {
  uint16_t usagePage = 0;
  uint16_t usage = 0;
};

// What the first, plain open of an interface tells: its attributes, its top-level collections
// (a Linux hidraw node may carry several; Windows gives one per interface) and its name. The
// name is read here, once, because a connection may not be asked for it later without waiting
// for the worker's transaction on it (Windows serialises a handle's calls).
struct HidDescription {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  std::vector<HidUsage> collections;
  std::string productString;  // UTF-8, as the device reports it; empty when it cannot be read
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

// The platform under the HID manager: one implementation per platform (src/hid/<platform>)
// and the emulated bus. Every member is called on the thread that runs the manager (the UI
// thread); each says how long it may block and what it gives.
class HidBackend {
 public:
  virtual ~HidBackend() = default;

  // Starts the source of arrival and removal events. Never blocks; starting a started source
  // does nothing and gives true. False when it cannot be set up (the program then cannot
  // follow devices and refuses to start).
  [[nodiscard]] virtual bool StartNotifications() = 0;
  // Ends that source (the manager's teardown). Never blocks; idempotent; harmless when never
  // started.
  virtual void StopNotifications() {}
  // Signalled when ReadEvents has something; not Valid() when the backend has no such handle
  // (Linux: until StartNotifications; Windows: its events come as window messages to the UI
  // thread, see WindowsHidBackend). Events that come due with time (the emulated bus's
  // arrivals and removals, Linux's retried arrivals) signal it too, so a loop needs no timer of
  // its own to see them.
  [[nodiscard]] virtual WaitHandle EventHandle() const = 0;
  // Takes the events that are ready, oldest first; empty when there are none. Never blocks.
  // Linux gives Arrival and RemoveComplete by path only; the emulated bus adds RemoveComplete
  // by handle for registered connections. QueryRemove and RemovePending are Windows' own.
  [[nodiscard]] virtual std::vector<HidEvent> ReadEvents() = 0;

  // The HID interfaces present now, from a walk of the system's device list (Linux: sysfs,
  // without a transfer to any device). nullopt when the set cannot be had at all; a slot
  // whose own query failed has `ok` false and the walk goes on.
  [[nodiscard]] virtual std::optional<std::vector<HidInterfaceSlot>> ListInterfaces() = 0;
  // The plain open: attributes, collections and product string of one interface, or nullopt
  // when it cannot be opened or read (gone, not a HID interface, refused). Linux answers from
  // sysfs as of the last walk (walking again for a path that walk did not see), so an
  // interface gone since is still described until its removal has been read; its Open then
  // fails. Windows asks the device for its product string through this open's own handle
  // (one control transfer, which no connection's Write or Read holds up); the others never
  // wait for the device.
  [[nodiscard]] virtual std::optional<HidDescription> Describe(const std::string& path) = 0;
  // The open for reports; null when it fails (gone, not a HID interface, refused). Blocks only
  // as long as the open itself, which the kernel may take some tens of milliseconds over for a
  // USB interface; the emulated bus never blocks. Linux: a refused open of a node that
  // ReadEvents gave as arriving is not final while udev may still be applying its access rule
  // (1.5 s): it fails without LastOpenDeniedAccess, and ReadEvents gives the node again as an
  // arrival every 50 ms (its timer signals EventHandle) until it opens or the window has
  // passed, when the refusal counts.
  [[nodiscard]] virtual std::shared_ptr<HidConnection> Open(const std::string& path) = 0;

  // Events of one open connection (removal by handle). Never blocks. Gives a registration, or
  // 0 when the backend has no events of handles (Linux: removals come by path) or the
  // connection is not one of its own. Unregister ends one; 0 and unknown ones are ignored.
  [[nodiscard]] virtual uint64_t RegisterHandleNotification(const HidConnection& connection) = 0;
  virtual void UnregisterHandleNotification(uint64_t registration) = 0;

  // The physical port of the device behind an interface, in a form only compared for
  // equality: a keyboard's interfaces share it, and it stays the same when the keyboard
  // restarts in its bootloader and comes back as another device. Empty when the platform does
  // not tell (Linux: no USB interface under the node's HID device; Windows: no USB device
  // under the interface's, or no location path). Never blocks on the device.
  [[nodiscard]] virtual std::string PortOf(const std::string& /*path*/) { return {}; }

  // Whether the last Describe or Open failed for lack of permission (so the front ends can
  // point at the udev rule); false after one that succeeded or failed for another reason.
  [[nodiscard]] virtual bool LastOpenDeniedAccess() const { return false; }
};

}  // namespace halvane
