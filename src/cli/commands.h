#pragma once

#include "cli/cli_options.h"

namespace halvane::cli {

// Each returns the process's exit status (exit_status.h).
[[nodiscard]] int RunList(const CliOptions& options);
[[nodiscard]] int RunVersion(const CliOptions& options);
[[nodiscard]] int RunUpdate(const CliOptions& options);
// update --all: every attached keyboard, each in its own run, at once.
[[nodiscard]] int RunUpdateAll(const CliOptions& options);
[[nodiscard]] int RunInspect(const CliOptions& options);
[[nodiscard]] int RunPack(const CliOptions& options);

}  // namespace halvane::cli
