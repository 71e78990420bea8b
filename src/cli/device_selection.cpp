#include "cli/device_selection.h"

#include <strings.h>

#include <climits>
#include <cstdlib>

#include "base/device_access_advice.h"
#include "cli/cli_options.h"
#include "cli/exit_status.h"
#include "cli/interface_table.h"
#include "cli/terminal.h"
#include "hid/hid_manager.h"

namespace halvane::cli {
namespace {

// Paths name the same interface regardless of letter case, as the HID manager compares them.
bool SamePath(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

HidDeviceEntryPtr FindByPath(const CHidManager& manager, const std::string& requested) {
  // A symbolic link (a udev rule may make one) names the node it points to.
  std::string resolved;
  if (char* real = realpath(requested.c_str(), nullptr)) {
    resolved = real;
    std::free(real);
  }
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
    std::fprintf(stderr, "  %s\n", line.c_str());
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
    std::fprintf(stderr, "halvane-flash: no Halvane device at %s\n",
                 SanitizeForTerminal(requestedPath).c_str());
    if (!entries.empty()) {
      std::fputs("Attached:\n", stderr);
      PrintAttached(manager);
    }
    if (accessDenied)
      PrintAccessHint(stderr);
    choice.status = kExitNoDevice;
    return choice;
  }
  if (entries.empty()) {
    std::fputs("halvane-flash: no Halvane device found\n", stderr);
    if (accessDenied)
      PrintAccessHint(stderr);
    choice.status = kExitNoDevice;
    return choice;
  }
  if (entries.size() > 1) {
    std::fputs(
        "halvane-flash: several Halvane interfaces are attached; choose one with --device "
        "PATH:\n",
        stderr);
    PrintAttached(manager);
    choice.status = kExitFailure;
    return choice;
  }
  choice.entry = entries.front();
  return choice;
}

}  // namespace

void PrintAccessHint(FILE* stream) {
  std::fprintf(stream, "%s\n", DeviceAccessAdvice().c_str());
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
