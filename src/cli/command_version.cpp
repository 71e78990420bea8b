#include <cstdio>

#include "cli/commands.h"
#include "cli/console_output.h"
#include "cli/device_selection.h"
#include "cli/device_session.h"
#include "cli/exit_status.h"
#include "cli/json_object_writer.h"
#include "cli/report_trace_file.h"
#include "protocol/get_version.h"

namespace halvane::cli {

int RunVersion(const CliOptions& options) {
  const DeviceChoice choice = ChooseDevice(options);
  if (!choice.entry)
    return choice.status;
  DeviceSession* session = choice.session.get();

  ReportTraceFile trace;
  if (!trace.OpenRequested(options.traceReportsPath))
    return kExitFailure;
  session->manager().SetSelectedDevice(choice.entry);
  CliWindow& window = session->window();
  window.SetJson(options.json);
  // As JSON the result is one object, not the log's line.
  window.DropLogLines(options.json);
  const std::optional<FirmwareVersionReading> reading =
      RunGetVersion(session->context(), session->link());
  if (options.json) {
    JsonObjectWriter json;
    json.AddString("device", choice.entry->devicePath);
    json.AddString("version", reading ? reading->version : std::string());
    if (reading && !reading->buildTime.empty())
      json.AddString("buildTime", reading->buildTime);
    window.PrintJsonLine(json.Finish());
  }
  if (!trace.CloseRequested())
    return kExitFailure;
  // Get Version logs its line even when the device did not answer, with nothing after the
  // colon; that, for a script, is a failure.
  if (!reading || reading->version.empty()) {
    WriteText(stderr, "halvane-flash: the device reported no firmware version\n");
    return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace halvane::cli
