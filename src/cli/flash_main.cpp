/*
 * Turns the command-line arguments into one exit status. The parsed options are checked in a fixed
 * order: parse errors, then --help, then --version, then the --simulate settings. Tracing is then
 * set from --debug, and only after that is the chosen command's Run function called. Every usage
 * error goes through UsageFailure, which prints the message and a hint and returns the usage
 * status.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "base/project_version.h"
#include "base/trace.h"
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/console_output.h"
#include "cli/exit_status.h"
#include "cli/flash_main.h"
#include "cli/help_text.h"
#include "hid/sim/simulation_settings.h"

namespace halvane::cli {
namespace {

// The hint follows the error's command. With CommandKind::None it points at the tool's help;
// otherwise at that command's help, e.g. "Try 'halvane-flash update --help'.".
int UsageFailure(const UsageError& error) {
  Print(stderr, "halvane-flash: %s\n", error.message.c_str());
  if (error.command == CommandKind::None) {
    WriteText(stderr, "Try 'halvane-flash --help'.\n");
  } else {
    Print(stderr, "Try 'halvane-flash %s --help'.\n",
          std::string(CommandName(error.command)).c_str());
  }
  return kExitUsage;
}

}  // namespace

int FlashMain(std::span<const std::string> args) {
  const ParsedCommandLine parsed = ParseCommandLine(args);
  if (!parsed.options)
    return UsageFailure(parsed.error);
  const CliOptions& options = *parsed.options;

  if (options.help) {
    const std::string text = HelpText(options.command);
    WriteText(stdout, text);
    // Help counts as a success only when flushing standard output works, so a closed or full pipe
    // gives the failure status instead.
    return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
  }
  if (options.showVersion) {
    const std::string version(halvane::ProjectVersion());
    Print(stdout, "halvane-flash %s\n", version.c_str());
    return std::fflush(stdout) == 0 ? kExitSuccess : kExitFailure;
  }
  // The emulated keyboards' settings are checked before any command runs, so a bad --simulate is
  // reported as a usage error naming the option, not as a failure inside a command.
  if (options.simulate) {
    std::string error;
    if (!halvane::ParseSimulatedKeyboards(options.simulationSettings, &error)) {
      return UsageFailure({"--simulate: " + error, CommandKind::None});
    }
  }
  // The core's short trace texts belong to the dialog program's console; here they would mix
  // into output that scripts read.
  halvane::SetTraceEnabled(options.debug);

  switch (options.command) {
    case CommandKind::List:
      return RunList(options);
    case CommandKind::Version:
      return RunVersion(options);
    case CommandKind::Update:
      return RunUpdate(options);
    case CommandKind::Inspect:
      return RunInspect(options);
    case CommandKind::Pack:
      return RunPack(options);
    case CommandKind::None:
      break;
  }
  // Reached when parsing gave options but no command, e.g. only global options.
  return UsageFailure({"no command given", CommandKind::None});
}

}  // namespace halvane::cli
