#include "cli/device_selection.h"

#include <climits>
#include <cstdlib>

#include "base/ascii_case.h"
#include "base/device_access_advice.h"
#include "cli/cli_options.h"
#include "cli/console_output.h"
#include "cli/device_path_alias.h"
#include "cli/exit_status.h"
#include "cli/interface_table.h"
#include "cli/platform_help.h"
#include "cli/terminal.h"
#include "hid/hid_manager.h"

namespace halvane::cli {
namespace {

// Paths name the same interface regardless of letter case, as the HID manager compares them.
bool SamePath(const std::string& a, const std::string& b) {
  return EqualsIgnoringAsciiCase(a, b);
}

HidDeviceEntryPtr FindByPath(const CHidManager& manager, const std::string& requested) {
  const std::string resolved = ResolveDevicePathAlias(requested);
  for (const auto& entry : manager.Entries()) {
    if (SamePath(entry->devicePath, requested))
      return entry;
    if (!resolved.empty() && SamePath(entry->devicePath, resolved))
      return entry;
  }
  return nullptr;
}

void PrintAttached(const CHidManager& manager) {
  for (const auto& line : FormatInterfaceTable(manager.Entries())) {
    Print(stderr, "  %s\n", line.c_str());
  }
}

DeviceChoice ChooseEntry(const CHidManager& manager, const std::string& requestedPath,
                         bool accessDenied) {
  DeviceChoice choice;
  const auto& entries = manager.Entries();
  if (!requestedPath.empty()) {
    choice.entry = FindByPath(manager, requestedPath);
    if (choice.entry)
      return choice;
    Print(stderr, "halvane-flash: no Halvane device at %s\n",
          SanitizeForTerminal(requestedPath).c_str());
    if (!entries.empty()) {
      WriteText(stderr, "Attached:\n");
      PrintAttached(manager);
    }
    if (accessDenied)
      PrintAccessHint(stderr);
    choice.status = kExitNoDevice;
    return choice;
  }
  if (entries.empty()) {
    // One is attached when access was denied: "none found" would contradict the advice.
    WriteText(stderr, accessDenied ? "halvane-flash: no Halvane device that can be opened\n"
                                   : "halvane-flash: no Halvane device found\n");
    if (accessDenied)
      PrintAccessHint(stderr);
    choice.status = kExitNoDevice;
    return choice;
  }
  if (entries.size() > 1) {
    WriteText(stderr,
              "halvane-flash: several Halvane interfaces are attached; choose one with --device "
              "PATH:\n");
    PrintAttached(manager);
    choice.status = kExitFailure;
    return choice;
  }
  choice.entry = entries.front();
  return choice;
}

}  // namespace

void PrintAccessHint(FILE* stream) {
  Print(stream, "%s\n", DeviceAccessAdvice().c_str());
}

DeviceChoice ChooseDevice(const CliOptions& options) {
  auto session = DeviceSession::Create(options);
  if (!session || !session->Start()) {
    DeviceChoice none;
    none.status = kExitFailure;
    return none;
  }
  DeviceChoice choice =
      ChooseEntry(session->manager(), options.devicePath, session->AccessDenied());
  choice.session = std::move(session);
  return choice;
}

}  // namespace halvane::cli
