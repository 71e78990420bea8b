#include <cstdio>

#include "cli/commands.h"
#include "cli/console_output.h"
#include "cli/device_selection.h"
#include "cli/device_session.h"
#include "cli/exit_status.h"
#include "cli/interface_table.h"
#include "cli/platform_help.h"

namespace halvane::cli {

int RunList(const CliOptions& options) {
  auto session = DeviceSession::Create(options);
  if (!session || !session->Start())
    return kExitFailure;
  const auto& entries = session->manager().Entries();
  for (const auto& line : FormatInterfaceTable(entries))
    Print(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
  if (session->AccessDenied())
    PrintAccessHint(stderr);
  if (entries.empty()) {
    WriteText(stderr, "halvane-flash: no Halvane device found\n");
    return kExitNoDevice;
  }
  return kExitSuccess;
}

}  // namespace halvane::cli
