#include <cstdio>

#include "cli/commands.h"
#include "cli/console_output.h"
#include "cli/device_selection.h"
#include "cli/device_session.h"
#include "cli/exit_status.h"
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
  const std::optional<FirmwareVersionReading> reading =
      RunGetVersion(session->context(), session->link());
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
