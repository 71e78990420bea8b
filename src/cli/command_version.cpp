#include <cstdio>
#include <string_view>

#include "cli/commands.h"
#include "cli/device_selection.h"
#include "cli/device_session.h"
#include "cli/exit_status.h"
#include "cli/report_trace_file.h"
#include "protocol/get_version.h"

namespace halvane::cli {
namespace {

constexpr std::string_view kVersionLine = "Device firmware version: ";

// Get Version logs its line even when the device did not answer, with nothing after the
// colon; that, for a script, is a failure.
bool VersionWasRead(const std::vector<std::string>& texts) {
  for (const auto& text : texts) {
    if (!text.starts_with(kVersionLine))
      continue;
    std::string_view version = std::string_view(text).substr(kVersionLine.size());
    if (version.ends_with("\r\n"))
      version.remove_suffix(2);
    if (!version.empty())
      return true;
  }
  return false;
}

}  // namespace

int RunVersion(const CliOptions& options) {
  const DeviceChoice choice = ChooseDevice(options);
  if (!choice.entry)
    return choice.status;
  DeviceSession* session = choice.session.get();

  ReportTraceFile trace;
  if (!trace.OpenRequested(options.traceReportsPath))
    return kExitFailure;
  session->manager().SetSelectedDevice(choice.entry);
  RunGetVersion(session->context());
  if (!trace.CloseRequested())
    return kExitFailure;
  if (!VersionWasRead(session->window().LoggedTexts())) {
    std::fputs("halvane-flash: the device reported no firmware version\n", stderr);
    return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace halvane::cli
