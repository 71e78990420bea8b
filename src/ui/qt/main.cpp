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
#include "base/trace.h"
#include "hid/linux/linux_hid_backend.h"
#include "hid/sim/simulation_settings.h"
#include "settings/settings.h"
#include "ui/dialog_options.h"
#include "ui/qt/qt_updater_app.h"

namespace {

constexpr int kExitUsage = 2;

std::string Usage() {
  return halvane::DialogUsage(halvane::SimulationSettingsHelp());
}

// Runs twice: on the raw command line, so --help and bad settings need no display, and on what
// QApplication left of it, when every remaining argument must be ours.
halvane::DialogOptions ParseOptions(const QStringList& arguments) {
  std::vector<std::string> ours;
  for (qsizetype i = 1; i < arguments.size(); ++i)
    ours.push_back(arguments[i].toStdString());
  return halvane::ParseDialogOptions(ours);
}

}  // namespace

int main(int argc, char** argv) {
  QStringList rawArguments;
  for (int i = 0; i < argc; ++i)
    rawArguments << QString::fromLocal8Bit(argv[i]);
  const halvane::DialogOptions options = ParseOptions(rawArguments);
  if (options.help) {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(halvane::DialogVersionLine().c_str(), stdout);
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
  if (const halvane::DialogOptions left = ParseOptions(QApplication::arguments());
      !left.unknown.empty()) {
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

  halvane::QtUpdaterApp app(*backend, clock, halvane::GetSettingsPath());
  // Without device notifications the program cannot follow devices; the user has been told.
  if (!app.InitInstance())
    return 0;
  QObject::connect(&app, &halvane::QtUpdaterApp::finished, &application, &QApplication::quit,
                   Qt::QueuedConnection);
  application.exec();
  // The window's result says nothing about the program's success.
  return 0;
}
