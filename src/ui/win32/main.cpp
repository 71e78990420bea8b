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
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/trace.h"
#include "base/wide_text.h"
#include "hid/sim/simulation_settings.h"
#include "hid/windows/windows_hid_backend.h"
#include "settings/settings.h"
#include "ui/dialog_options.h"
#include "ui/win32/win32_updater_app.h"

namespace {

constexpr int kExitUsage = 2;
constexpr wchar_t kCaption[] = L"halvane-updater";

std::string Usage() {
  return halvane::DialogUsage(halvane::SimulationSettingsHelp());
}

halvane::DialogOptions ParseOptions() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr)
    return {};
  std::vector<std::string> ours;
  for (int i = 1; i < count; ++i) {
    std::string argument = halvane::WideToUtf8(arguments[i]);
    // Windows programs answer /? with their help as well.
    ours.push_back(argument == "/?" ? "--help" : std::move(argument));
  }
  LocalFree(arguments);
  return halvane::ParseDialogOptions(ours);
}

// A GUI program has no console to print to: what it has to say goes into a message box.
void Tell(const std::string& text, UINT icon) {
  MessageBoxW(nullptr, halvane::Utf8ToWide(text).c_str(), kCaption, MB_OK | icon);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
  const halvane::DialogOptions options = ParseOptions();
  if (options.help) {
    Tell(Usage(), MB_ICONINFORMATION);
    return 0;
  }
  if (options.version) {
    Tell(halvane::DialogVersionLine(), MB_ICONINFORMATION);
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

  halvane::Win32UpdaterApp app(instance, *backend, clock, halvane::GetSettingsPath());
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
