#include "cli/device_session.h"

#include <cstdio>

#include "base/clock.h"
#include "cli/cli_options.h"
#include "cli/denial_recording_backend.h"
#include "cli/terminal.h"
#include "hid/linux/linux_hid_backend.h"
#include "hid/sim/simulation_settings.h"
#include "protocol/upgrade_worker.h"

namespace halvane::cli {
namespace {

CliWindow MakeWindow(bool debug) {
  const TerminalInfo out = DescribeTerminal(stdout);
  return CliWindow(LogLinePrinter(stdout, out.colour),
                   ProgressDisplay(stdout, out.isTerminal, out.columns), debug);
}

}  // namespace

DeviceSession::DeviceSession(std::unique_ptr<HidBackend> backend, SimulatedBus* bus,
                             const DebugSettings& settings, bool debug)
    : backend_(std::make_unique<DenialRecordingBackend>(std::move(backend))),
      window_(MakeWindow(debug)),
      link_(&window_),
      context_(*backend_, SystemClock::Instance(), settings),
      loop_(context_.hidManager, link_, bus) {
  window_.SetContext(&context_);
  SetMainWindow(&link_);
}

DeviceSession::~DeviceSession() {
  // Stop first: a worker the close releases from a send must not start another pass.
  context_.running.store(false);
  link_.Close();
  StopUpgradeWorker(context_);
  SetMainWindow(nullptr);
}

std::unique_ptr<DeviceSession> DeviceSession::Create(const CliOptions& options) {
  const DebugSettings settings = LoadSettings(GetSettingsPath());
  if (options.simulate) {
    std::string error;
    const auto simulation = ParseSimulationSettings(options.simulationSettings, &error);
    if (!simulation)
      return nullptr;  // checked by main before any command runs
    std::unique_ptr<SimulatedBus> bus = MakeSimulatedBus(*simulation, SystemClock::Instance());
    SimulatedBus* raw = bus.get();
    return std::make_unique<DeviceSession>(std::move(bus), raw, settings, options.debug);
  }
  return std::make_unique<DeviceSession>(std::make_unique<LinuxHidBackend>(), nullptr, settings,
                                         options.debug);
}

bool DeviceSession::Start() {
  if (!context_.hidManager.Initialize(&link_)) {
    std::fputs("halvane-flash: cannot follow HID device arrivals and removals (udev)\n", stderr);
    return false;
  }
  context_.hidManager.EnumerateDevices();
  return true;
}

bool DeviceSession::AccessDenied() const {
  return backend_->AnyOpenDenied();
}

}  // namespace halvane::cli
