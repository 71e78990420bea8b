/*
 * Assembles what one command shares: a system or simulated HID backend, the stdout window, link,
 * HID context, update flow and event loop. Start must follow Create before any entries are read,
 * since it initializes the manager with an observer and enumerates devices.
 */
#include "cli/device_session.h"

#include <cstdio>

#include "base/clock.h"
#include "cli/cli_options.h"
#include "cli/console_output.h"
#include "cli/platform_help.h"
#include "cli/system_hid_backend.h"
#include "cli/terminal.h"
#include "hid/sim/simulation_settings.h"

namespace halvane::cli {
namespace {

CliWindow MakeWindow(bool debug) {
  // What stdout is (a terminal or not, its colour, width and escape support) shapes both the log
  // lines and the progress display.
  const TerminalInfo out = DescribeTerminal(stdout);
  return CliWindow(LogLinePrinter(stdout, out.colour),
                   ProgressDisplay(stdout, out.isTerminal, out.columns, out.escapes), debug);
}

}  // namespace

// Each initializer uses members set before it (window_, *backend_, context_, link_), so their
// declaration order must match this list.
DeviceSession::DeviceSession(std::unique_ptr<HidBackend> backend, SimulatedBus* bus,
                             const DebugSettings& settings, bool debug)
    : backend_(std::move(backend)),
      window_(MakeWindow(debug)),
      link_(&window_),
      context_(*backend_, SystemClock::Instance(), settings),
      update_(context_, link_, &window_),
      loop_(context_.hidManager, link_, bus) {}

DeviceSession::~DeviceSession() = default;

std::unique_ptr<DeviceSession> DeviceSession::Create(const CliOptions& options) {
  const DebugSettings settings = LoadSettings(GetSettingsPath());
  if (options.simulate) {
    std::string error;
    const auto simulation = ParseSimulatedKeyboards(options.simulationSettings, &error);
    if (!simulation)
      return nullptr;  // checked by main before any command runs
    std::unique_ptr<SimulatedBus> bus = MakeSimulatedBus(*simulation, SystemClock::Instance());
    // Taken before the move: backend_ owns the bus, while loop_ keeps this pointer to it.
    SimulatedBus* raw = bus.get();
    return std::make_unique<DeviceSession>(std::move(bus), raw, settings, options.debug);
  }
  return std::make_unique<DeviceSession>(MakeSystemHidBackend(), nullptr, settings, options.debug);
}

bool DeviceSession::Start(HidDeviceObserver* observer) {
  // Without an observer from the caller, the update flow receives arrivals and removals.
  if (!context_.hidManager.Initialize(observer != nullptr ? observer : &update_)) {
    Print(stderr, "halvane-flash: cannot follow HID device arrivals and removals (%s)\n",
          std::string(DeviceEventsSource()).c_str());
    return false;
  }
  context_.hidManager.EnumerateDevices();
  return true;
}

HidBackend& DeviceSession::backend() {
  return *backend_;
}

bool DeviceSession::AccessDenied() const {
  return context_.hidManager.AnyOpenDenied();
}

}  // namespace halvane::cli
