#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "hid/sim/simulated_keyboard.h"
#include "uhid/uhid_events.h"

namespace halvane {

// What the device program must do to the kernel's devices.
struct UhidCommand {
  enum class Kind : uint8_t {
    Create,   // the interface appears (UHID_CREATE2)
    Destroy,  // it leaves (UHID_DESTROY)
    Input,    // it sends `report` (UHID_INPUT2)
  };
  Kind kind = Kind::Create;
  SimInterfaceKind interface = SimInterfaceKind::Vendor;
  ReportArray report{};
};

// The emulated keyboard as the kernel sees it: output reports in, input reports and
// attachments out, each at the time the keyboard's settings give (report latency each way,
// reply delays, the detach and reattach delays of a firmware switch). Knows no file
// descriptors and reads no clock: the caller passes the time, so its timing is checked on
// plain numbers and runs unchanged on the real clock.
//
// A request reaches the keyboard one latency after the host wrote it. The kernel completes
// the host's write at once, so a latency above the host's write limit delays the request
// instead of losing it, as it would on the in-process bus.
class UhidKeyboard {
 public:
  explicit UhidKeyboard(SimKeyboardConfig config);

  // The interfaces of the keyboard's starting firmware appear at `now`.
  void Start(Clock::TimePoint now);
  // An output report the host wrote to `interface` at `now`.
  void OnOutputReport(SimInterfaceKind interface, const ReportArray& report, Clock::TimePoint now);
  // Everything that has come due by `now`, oldest first.
  [[nodiscard]] std::vector<UhidCommand> TakeDue(Clock::TimePoint now);
  // When the next step is due; nullopt when nothing waits.
  [[nodiscard]] std::optional<Clock::TimePoint> NextDue() const;

  [[nodiscard]] const SimulatedKeyboard& device() const { return device_; }
  // The interfaces shown now, in the order they were created.
  [[nodiscard]] const std::vector<SimInterfaceKind>& attached() const { return attached_; }

 private:
  struct Step {
    enum class Kind : uint8_t { Handle, Reply, LeaveForBootloader, LeaveForApplication, Attach };
    Clock::TimePoint due;
    uint64_t order = 0;
    Kind kind = Kind::Attach;
    // Handle and Reply belong to one attachment of one interface; a reply for an interface
    // that has left since is never sent.
    uint64_t attachment = 0;
    SimInterfaceKind interface = SimInterfaceKind::Vendor;
    ReportArray report{};
  };

  void Schedule(Step step);
  void Run(const Step& step, std::vector<UhidCommand>& out);
  void Handle(const Step& step, std::vector<UhidCommand>& out);
  void Attach(std::vector<UhidCommand>& out);
  void Detach(std::vector<UhidCommand>& out);
  [[nodiscard]] bool Shows(SimInterfaceKind interface) const;

  SimulatedKeyboard device_;
  std::vector<SimInterfaceKind> attached_;
  uint64_t attachment_ = 0;  // counts attachments; the current one while attached
  std::vector<Step> steps_;
  uint64_t nextOrder_ = 0;
};

}  // namespace halvane
