/*
 * Turns the dialog program's arguments into flags and builds its help and version texts.
 * ParseDialogOptions looks at each argument once and sets the field of the first form it matches;
 * DialogUsage places the caller's settings list between a fixed head and tail.
 */
#include "ui/dialog_options.h"

#include "base/project_version.h"

namespace halvane {
namespace {

// The head ends with the settings heading, so the caller's list follows it directly and
// kUsageEnd's example closes the text.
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

}  // namespace

DialogOptions ParseDialogOptions(std::span<const std::string> arguments) {
  DialogOptions options;
  constexpr std::string_view kSimulatePrefix = "--simulate=";
  for (const std::string& argument : arguments) {
    // Bare --simulate leaves `simulation` empty; with several --simulate=... arguments each
    // overwrites the last, so the final one wins.
    if (argument == "--simulate") {
      options.simulate = true;
    } else if (argument.starts_with(kSimulatePrefix)) {
      options.simulate = true;
      options.simulation = argument.substr(kSimulatePrefix.size());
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

std::string DialogUsage(std::string_view simulationHelp) {
  return std::string(kUsageStart) + std::string(simulationHelp) + kUsageEnd;
}

std::string DialogVersionLine() {
  return "halvane-updater " + std::string(ProjectVersion()) + "\n";
}

}  // namespace halvane
