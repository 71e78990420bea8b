/*
 * Picks the one interface a single-device command works on. It starts a session, then matches
 * --device against the manager's entries, either directly or through the path's system alias.
 * Without --device it takes the only entry attached. Failures print their reason to stderr and
 * return an exit status in the DeviceChoice instead of an entry. Under --json, the no-device
 * failures also repeat the reason as JSON on stdout.
 */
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
#include "cli/json_object_writer.h"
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
  // Resolved once before the loop, so a symbolic link or a "\\.\" path still matches the form the
  // backend lists.
  const std::string resolved = ResolveDevicePathAlias(requested);
  for (const auto& entry : manager.Entries()) {
    // Each entry is tested against both forms, and the first entry matching either is returned.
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

// For a script (--json) the same ending on standard output: an error object, and the access
// advice as a note.
void PrintJsonNoDevice(const std::string& text, bool accessDenied) {
  JsonObjectWriter error;
  error.AddString("event", "error");
  error.AddString("error", "no-device");
  error.AddString("text", text);
  Print(stdout, "%s\n", error.Finish().c_str());
  if (accessDenied) {
    JsonObjectWriter note;
    note.AddString("event", "note");
    note.AddString("text", DeviceAccessAdvice());
    Print(stdout, "%s\n", note.Finish().c_str());
  }
  // Flushed so that a script reading stdout gets the objects before the process goes on.
  std::fflush(stdout);
}

DeviceChoice ChooseEntry(const CHidManager& manager, const std::string& requestedPath,
                         bool accessDenied, bool json) {
  DeviceChoice choice;
  const auto& entries = manager.Entries();
  // A given path is never replaced by a guess: when it matches nothing, the command fails with
  // kExitNoDevice even with one interface attached.
  if (!requestedPath.empty()) {
    choice.entry = FindByPath(manager, requestedPath);
    if (choice.entry)
      return choice;
    // Only the terminal copy is sanitized; the JSON text carries the path as given.
    Print(stderr, "halvane-flash: no Halvane device at %s\n",
          SanitizeForTerminal(requestedPath).c_str());
    if (json)
      PrintJsonNoDevice("no Halvane device at " + requestedPath, accessDenied);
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
    choice.status = ReportNoDevice(accessDenied, json);
    return choice;
  }
  // Several attached without a path gives kExitFailure, not kExitNoDevice, and prints no JSON
  // error object.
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

int ReportNoDevice(bool accessDenied, bool json) {
  // One is attached when access was denied: "none found" would contradict the advice.
  const char* what =
      accessDenied ? "no Halvane device that can be opened" : "no Halvane device found";
  Print(stderr, "halvane-flash: %s\n", what);
  if (json)
    PrintJsonNoDevice(what, accessDenied);
  if (accessDenied)
    PrintAccessHint(stderr);
  return kExitNoDevice;
}

void PrintAccessHint(FILE* stream) {
  Print(stream, "%s\n", DeviceAccessAdvice().c_str());
}

DeviceChoice ChooseDevice(const CliOptions& options) {
  auto session = DeviceSession::Create(options);
  // Start prints its own reason; a Create that fails on simulation settings prints nothing here.
  if (!session || !session->Start()) {
    DeviceChoice none;
    none.status = kExitFailure;
    return none;
  }
  DeviceChoice choice =
      ChooseEntry(session->manager(), options.devicePath, session->AccessDenied(), options.json);
  // The started session is returned even when no entry was chosen.
  choice.session = std::move(session);
  return choice;
}

}  // namespace halvane::cli
