#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "hid/hid_backend.h"
#include "hid/sim/sim_faults.h"
#include "hid/sim/simulated_keyboard.h"

namespace halvane {

class SimBusCore;  // the shared state; connections keep it alive

// A bus of emulated keyboards behind the HidBackend seam, so that the HID manager, the update
// and the front ends run unchanged without hardware.
//
// Paths: "sim://<model>/<n>/vendor", ".../rawhid", ".../bootloader", <model> in lower case with
// blanks as '-', <n> the keyboard's number on the bus. A keyboard that switches firmware leaves
// with the interfaces of one stage and comes back with those of the other; a connection is
// bound to one attachment of one interface and fails (Failed) once that has left.
//
// Time: every latency and delay runs on the injected clock (a ManualClock makes them cost no
// real time). Arrivals and removals happen at their due time on that clock; ReadEvents
// returns those whose time has come, oldest first. EventHandle() (a WakeEvent) is signalled when an
// event becomes ready, also when it merely comes due with time: a thread of the bus carries those
// out (on a virtual clock it notices within 20 ms of real time that the clock has passed their
// due time). Removals are reported by path and, for each connection registered with
// RegisterHandleNotification, by handle.
//
// Thread safety: every member may be called from any thread; connections may be used on one
// thread while another thread reads events, describes, opens or closes connections. `clock`
// must outlive the bus and every connection it gave out.
class SimulatedBus final : public HidBackend {
 public:
  using KeyboardId = size_t;

  explicit SimulatedBus(Clock& clock);
  ~SimulatedBus() override;
  SimulatedBus(const SimulatedBus&) = delete;
  SimulatedBus& operator=(const SimulatedBus&) = delete;

  // A keyboard that is attached already (no arrival event: it was there before anyone looked).
  KeyboardId AddKeyboard(SimKeyboardConfig config);
  // An interface of another maker (or another collection): shown, described, opened, silent.
  void AddForeignInterface(const std::string& path, HidDescription description);

  // The socket the keyboard sits in, which PortOf tells for each of its interfaces in either
  // firmware. Each keyboard starts in a socket of its own (its KeyboardId + 1); two keyboards
  // given the same number take turns in one socket. 0: the bus does not tell (PortOf is empty).
  void SetPort(KeyboardId keyboard, uint32_t port);
  void SetFaults(KeyboardId keyboard, SimFaults faults);
  // Unplug: removed now. Replug: back now, in whatever firmware it was running.
  void Unplug(KeyboardId keyboard);
  void Replug(KeyboardId keyboard);

  [[nodiscard]] std::string PathOf(KeyboardId keyboard, SimInterfaceKind interface) const;
  [[nodiscard]] SimKeyboardStatus Status(KeyboardId keyboard) const;
  // When the next arrival or removal is due (already due: now or earlier); nullopt when none is
  // waiting. For tests that move a virtual clock on to it.
  [[nodiscard]] std::optional<Clock::TimePoint> NextEventDue() const;

  // Enumeration and open failures on demand.
  void SetListingFails(bool fails);
  void SetListingFailsAt(std::optional<size_t> index);  // that slot of the walk fails
  void SetAccessDenied(bool denied);                    // Describe/Open fail for lack of rights
  void SetNotificationsFail(bool fails);                // StartNotifications fails

  // HidBackend
  [[nodiscard]] bool StartNotifications() override;
  [[nodiscard]] WaitHandle EventHandle() const override;
  [[nodiscard]] std::vector<HidEvent> ReadEvents() override;
  [[nodiscard]] std::optional<std::vector<HidInterfaceSlot>> ListInterfaces() override;
  [[nodiscard]] std::optional<HidDescription> Describe(const std::string& path) override;
  [[nodiscard]] std::shared_ptr<HidConnection> Open(const std::string& path) override;
  [[nodiscard]] std::string PortOf(const std::string& path) override;
  [[nodiscard]] uint64_t RegisterHandleNotification(const HidConnection& connection) override;
  void UnregisterHandleNotification(uint64_t registration) override;
  [[nodiscard]] bool LastOpenDeniedAccess() const override;

 private:
  std::shared_ptr<SimBusCore> core_;
  std::thread timer_;  // carries out what comes due; ends with the bus
};

}  // namespace halvane
