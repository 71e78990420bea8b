// halvane-updater.exe: the firmware updater's dialog for Windows.
//
//   halvane-updater                       the maker's devices on this machine
//   halvane-updater --simulate[=SETTINGS] an emulated keyboard instead (see --help)
#include "ui/win32/windows_api.h"  // first: see there

#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/trace.h"
#include "base/wide_text.h"
#include "hid/sim/simulation_settings.h"
#include "hid/windows/windows_hid_backend.h"
#include "settings/settings.h"
#include "ui/win32/win32_upgrade_app.h"

namespace {

constexpr int kExitUsage = 2;
constexpr wchar_t kCaption[] = L"halvane-updater";

constexpr char kUsageStart[] =
    "Usage: halvane-updater [--simulate[=SETTINGS]] [--debug]\n"
    "\n"
    "  --simulate[=SETTINGS]  update an emulated keyboard instead of real devices\n"
    "  --debug                write the dialog's trace texts to standard output\n"
    "  -h, --help             show this text\n"
    "\n"
    "SETTINGS is a comma-separated list of key=value items:\n";

std::string Usage() {
  return std::string(kUsageStart) + std::string(halvane::SimulationSettingsHelp());
}

struct Options {
  bool help = false;
  bool debug = false;
  bool simulate = false;
  std::string simulation;  // the settings text after "--simulate="
  std::string unknown;     // the first argument that is not ours
};

Options ParseOptions() {
  Options options;
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr)
    return options;
  const std::string_view prefix = "--simulate=";
  for (int i = 1; i < count; ++i) {
    const std::string argument = halvane::WideToUtf8(arguments[i]);
    if (argument == "--simulate") {
      options.simulate = true;
    } else if (argument.starts_with(prefix)) {
      options.simulate = true;
      options.simulation = argument.substr(prefix.size());
    } else if (argument == "-h" || argument == "--help" || argument == "/?") {
      options.help = true;
    } else if (argument == "--debug") {
      options.debug = true;
    } else if (options.unknown.empty()) {
      options.unknown = argument;
    }
  }
  LocalFree(arguments);
  return options;
}

// A GUI program has no console to print to: what it has to say goes into a message box.
void Tell(const std::string& text, UINT icon) {
  MessageBoxW(nullptr, halvane::Utf8ToWide(text).c_str(), kCaption, MB_OK | icon);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
  const Options options = ParseOptions();
  if (options.help) {
    Tell(Usage(), MB_ICONINFORMATION);
    return 0;
  }
  if (!options.unknown.empty()) {
    Tell("unknown option '" + options.unknown + "'\n\n" + Usage(), MB_ICONERROR);
    return kExitUsage;
  }
  halvane::SetTraceEnabled(options.debug);
  std::optional<std::vector<halvane::SimulationSettings>> simulation;
  if (options.simulate) {
    std::string error;
    simulation = halvane::ParseSimulatedKeyboards(options.simulation, &error);
    if (!simulation) {
      Tell("bad --simulate settings: " + error, MB_ICONERROR);
      return kExitUsage;
    }
  }

  halvane::Clock& clock = halvane::SystemClock::Instance();
  std::unique_ptr<halvane::HidBackend> backend;
  halvane::WindowsHidBackend* windowsBackend = nullptr;
  if (simulation) {
    backend = halvane::MakeSimulatedBus(*simulation, clock);
  } else {
    auto real = std::make_unique<halvane::WindowsHidBackend>();
    windowsBackend = real.get();
    backend = std::move(real);
  }

  halvane::Win32UpgradeApp app(instance, *backend, clock, halvane::GetSettingsPath());
  // Device notifications are handled while Windows waits for the answer, so a removal closes
  // the device's handle before Windows asks whether it may remove it.
  if (windowsBackend != nullptr)
    windowsBackend->SetEventsQueuedCallback([&app] { app.ProcessHidEvents(); });
  // Without device notifications the program cannot follow devices; the user has been told.
  if (!app.InitInstance())
    return 0;
  app.Run();
  // The window's end says nothing about the program's success.
  return 0;
}
