/*
 * Carries out the list command. With --all, every HID interface is surveyed through the session's
 * backend and the session is never started. Otherwise the session is started and its manager's
 * entries are printed as a table, or as one JSON object per line. Messages about missing devices
 * and the access hint go to stderr after standard output has been flushed. The exit status
 * distinguishes failure, no device and success.
 */
#include <cstdio>

#include "cli/commands.h"
#include "cli/console_output.h"
#include "cli/device_selection.h"
#include "cli/device_session.h"
#include "cli/exit_status.h"
#include "cli/interface_survey.h"
#include "cli/interface_table.h"
#include "cli/json_object_writer.h"

namespace halvane::cli {
namespace {

int ListAll(DeviceSession& session, bool json) {
  const auto rows = SurveyInterfaces(session.backend());
  // A failed survey is a failure, which is different from an empty list.
  if (!rows) {
    WriteText(stderr, "halvane-flash: the HID interfaces cannot be listed\n");
    return kExitFailure;
  }
  if (json) {
    for (const SurveyedInterface& row : *rows)
      Print(stdout, "%s\n", SurveyJson(row).c_str());
  } else {
    for (const auto& line : FormatSurvey(*rows))
      Print(stdout, "%s\n", line.c_str());
  }
  std::fflush(stdout);
  return kExitSuccess;
}

std::string EntryJson(const HidDeviceEntry& entry) {
  JsonObjectWriter json;
  json.AddString("path", entry.devicePath);
  json.AddString("mode", ModeName(entry.mode));
  json.AddNumber("vendorId", entry.attributes.vendorId);
  json.AddNumber("productId", entry.attributes.productId);
  json.AddString("product", entry.attributes.productString);
  return json.Finish();
}

}  // namespace

int RunList(const CliOptions& options) {
  auto session = DeviceSession::Create(options);
  // Creating the session may fail, and then the command fails.
  if (!session)
    return kExitFailure;
  // This branch returns before Start, so --all lists without starting the device manager.
  if (options.all)
    return ListAll(*session, options.json);
  if (!session->Start())
    return kExitFailure;
  const auto& entries = session->manager().Entries();
  if (options.json) {
    // One object per line, so a script reads the interfaces as they come.
    for (const auto& entry : entries)
      Print(stdout, "%s\n", EntryJson(*entry).c_str());
  } else {
    for (const auto& line : FormatInterfaceTable(entries))
      Print(stdout, "%s\n", line.c_str());
  }
  std::fflush(stdout);
  // Standard output was flushed just before, so the table comes before this message on a shared
  // terminal.
  if (entries.empty()) {
    // One is attached when access was denied: "none found" would contradict the advice.
    WriteText(stderr, session->AccessDenied()
                          ? "halvane-flash: no Halvane device that can be opened\n"
                          : "halvane-flash: no Halvane device found\n");
  }
  // The hint is printed even when some devices were listed, since others may have been refused.
  if (session->AccessDenied())
    PrintAccessHint(stderr);
  // An empty list gives the no-device status, even when access was denied.
  if (entries.empty())
    return kExitNoDevice;
  return kExitSuccess;
}

}  // namespace halvane::cli
