#pragma once

#include <string>

#include "cli/cli_options.h"

namespace halvane::cli {

// The manual text of the tool (CommandKind::None) or of one command.
[[nodiscard]] std::string HelpText(CommandKind command);

}  // namespace halvane::cli
