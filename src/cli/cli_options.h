#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::cli {

enum class CommandKind { None, List, Version, Update, Inspect, Pack };

[[nodiscard]] std::string_view CommandName(CommandKind command);

// The whole command line, parsed. Global options come before the command; each command has
// its own options, which may stand before, between or after its operands.
struct CliOptions {
  // Global.
  bool simulate = false;
  std::string simulationSettings;  // the text after "--simulate=", empty for the defaults
  bool debug = false;
  bool showVersion = false;

  CommandKind command = CommandKind::None;
  bool help = false;  // the global help, or the command's when a command is given

  // version, update
  std::string devicePath;
  std::string traceReportsPath;
  // list, version, update, inspect
  bool json = false;
  // list (every HID interface), update (every keyboard)
  bool all = false;
  // update
  bool allowOlder = false;
  // inspect
  std::string dumpImagePath;
  // pack
  std::optional<std::string> model;
  std::optional<std::string> version;

  std::vector<std::string> operands;
};

struct UsageError {
  std::string message;
  CommandKind command = CommandKind::None;  // whose help to point at
};

struct ParsedCommandLine {
  std::optional<CliOptions> options;  // set on success
  UsageError error;                   // meaningful when `options` is empty
};

// `args` excludes the program name.
[[nodiscard]] ParsedCommandLine ParseCommandLine(std::span<const std::string> args);

}  // namespace halvane::cli
