// halvane-updater: the firmware updater's dialog.
//
//   halvane-updater                      the maker's devices on this machine
//   halvane-updater --simulate[=SETTINGS] an emulated keyboard instead (see --help)
#include <QApplication>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "hid/linux/linux_hid_backend.h"
#include "hid/sim/simulation_settings.h"
#include "settings/settings.h"
#include "ui/qt/upgrade_app.h"

namespace {

constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "Usage: halvane-updater [--simulate[=SETTINGS]]\n"
    "\n"
    "  --simulate[=SETTINGS]  update an emulated keyboard instead of real devices.\n"
    "                         SETTINGS: comma-separated key=value items: mode=vendor|rawhid|\n"
    "                         bootloader, model=TEXT, version=TEXT, minor=N, modes=N,\n"
    "                         drop-every=N, latency-ms=N, and the flag no-return.\n"
    "  -h, --help             show this text.\n";

struct Options {
  bool simulate = false;
  std::string simulation;  // the settings text after "--simulate="
};

// Qt has taken its own options out of argv by now.
std::optional<Options> ParseOptions(const QStringList& arguments, int& exitCode) {
  Options options;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const std::string argument = arguments[i].toStdString();
    const std::string_view prefix = "--simulate=";
    if (argument == "--simulate") {
      options.simulate = true;
    } else if (argument.starts_with(prefix)) {
      options.simulate = true;
      options.simulation = argument.substr(prefix.size());
    } else if (argument == "-h" || argument == "--help") {
      std::fputs(kUsage, stdout);
      exitCode = 0;
      return std::nullopt;
    } else {
      std::fprintf(stderr, "halvane-updater: unknown option '%s'\n\n%s", argument.c_str(), kUsage);
      exitCode = kExitUsage;
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("halvane-updater"));
  QApplication::setDesktopFileName(QStringLiteral("halvane-updater"));

  int exitCode = 0;
  const std::optional<Options> options = ParseOptions(QApplication::arguments(), exitCode);
  if (!options)
    return exitCode;

  halvane::Clock& clock = halvane::SystemClock::Instance();
  std::unique_ptr<halvane::HidBackend> backend;
  if (options->simulate) {
    std::string error;
    const std::optional<halvane::SimulationSettings> settings =
        halvane::ParseSimulationSettings(options->simulation, &error);
    if (!settings) {
      std::fprintf(stderr, "halvane-updater: bad --simulate settings: %s\n", error.c_str());
      return kExitUsage;
    }
    backend = halvane::MakeSimulatedBus(*settings, clock);
  } else {
    backend = std::make_unique<halvane::LinuxHidBackend>();
  }

  halvane::CDraventoBtFwUpgradeApp app(*backend, clock, halvane::GetSettingsPath());
  // Without device notifications the program cannot follow devices; the user has been told.
  if (!app.InitInstance())
    return 0;
  QObject::connect(&app, &halvane::CDraventoBtFwUpgradeApp::finished, &application,
                   &QApplication::quit, Qt::QueuedConnection);
  application.exec();
  // The window's result says nothing about the program's success.
  return 0;
}
