#pragma once

#include <span>
#include <string>
#include <string_view>

namespace halvane {

// The dialog program's command line, the same for every view: what the user asked for, before
// the program acts on it.
struct DialogOptions {
  bool help = false;
  bool version = false;
  bool debug = false;
  bool simulate = false;
  std::string simulation{};  // the settings text after "--simulate="
  std::string unknown{};     // the first argument that is none of the above
};

// Reads the arguments after the program's name. Never fails: an argument that is not ours is
// kept in `unknown` for the program to report, as a view's toolkit may still take some away.
[[nodiscard]] DialogOptions ParseDialogOptions(std::span<const std::string> arguments);

// The --help text; `simulationHelp` lists the --simulate settings (the emulated keyboard's,
// which the dialog's layer does not know).
[[nodiscard]] std::string DialogUsage(std::string_view simulationHelp);

// The --version line, "halvane-updater VERSION\n".
[[nodiscard]] std::string DialogVersionLine();

}  // namespace halvane
