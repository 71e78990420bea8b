// halvane-updater: the firmware updater's dialog.
//
//   halvane-updater                      the maker's devices on this machine
//   halvane-updater --simulate[=SETTINGS] an emulated keyboard instead (see --help)
//   halvane-updater --debug               the trace texts on standard output
#include <QApplication>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/project_version.h"
#include "base/trace.h"
#include "hid/linux/linux_hid_backend.h"
#include "hid/sim/simulation_settings.h"
#include "settings/settings.h"
#include "ui/qt/upgrade_app.h"

namespace {

constexpr int kExitUsage = 2;

constexpr char kUsageStart[] =
    "Usage: halvane-updater [--simulate[=SETTINGS]] [--debug]\n"
    "\n"
    "The firmware updater's dialog: choose a Halvane keyboard or mouse attached by its USB\n"
    "cable and a firmware file, press Update; Get Version reads the firmware version the\n"
    "device runs.\n"
    "\n"
    "  --simulate[=SETTINGS]  update an emulated keyboard instead of real devices\n"
    "  --debug                print the dialog's trace texts on standard output\n"
    "  -V, --version          show the program's version\n"
    "  -h, --help             show this text\n"
    "\n"
    "SETTINGS is a comma-separated list of key=value items:\n";

constexpr char kUsageEnd[] = "Example: halvane-updater --simulate=mode=rawhid,drop-every=50\n";

std::string Usage() {
  return std::string(kUsageStart) + std::string(halvane::SimulationSettingsHelp()) + kUsageEnd;
}

struct Options {
  bool help = false;
  bool version = false;
  bool debug = false;
  bool simulate = false;
  std::string simulation;  // the settings text after "--simulate="
  std::string unknown;     // the first argument that is neither ours nor Qt's
};

// Runs twice: on the raw command line, so --help and bad settings need no display, and on what
// QApplication left of it, when every remaining argument must be ours.
Options ParseOptions(const QStringList& arguments) {
  Options options;
  const std::string_view prefix = "--simulate=";
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const std::string argument = arguments[i].toStdString();
    if (argument == "--simulate") {
      options.simulate = true;
    } else if (argument.starts_with(prefix)) {
      options.simulate = true;
      options.simulation = argument.substr(prefix.size());
    } else if (argument == "-h" || argument == "--help") {
      options.help = true;
    } else if (argument == "-V" || argument == "--version") {
      options.version = true;
    } else if (argument == "--debug") {
      options.debug = true;
    } else if (options.unknown.empty()) {
      options.unknown = argument;
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  QStringList rawArguments;
  for (int i = 0; i < argc; ++i)
    rawArguments << QString::fromLocal8Bit(argv[i]);
  const Options options = ParseOptions(rawArguments);
  if (options.help) {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    const std::string version(halvane::ProjectVersion());
    std::printf("halvane-updater %s\n", version.c_str());
    return 0;
  }
  // The trace texts are for whoever debugs the dialog, not for the terminal it was started in.
  halvane::SetTraceEnabled(options.debug);
  std::optional<std::vector<halvane::SimulationSettings>> simulation;
  if (options.simulate) {
    std::string error;
    simulation = halvane::ParseSimulatedKeyboards(options.simulation, &error);
    if (!simulation) {
      std::fprintf(stderr, "halvane-updater: bad --simulate settings: %s\n", error.c_str());
      return kExitUsage;
    }
  }

  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("halvane-updater"));
  QApplication::setDesktopFileName(QStringLiteral("halvane-updater"));
  if (const Options left = ParseOptions(QApplication::arguments()); !left.unknown.empty()) {
    std::fprintf(stderr, "halvane-updater: unknown option '%s'\n\n%s", left.unknown.c_str(),
                 Usage().c_str());
    return kExitUsage;
  }

  halvane::Clock& clock = halvane::SystemClock::Instance();
  std::unique_ptr<halvane::HidBackend> backend;
  if (simulation) {
    backend = halvane::MakeSimulatedBus(*simulation, clock);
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
