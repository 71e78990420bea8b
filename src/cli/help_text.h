#pragma once

#include <string_view>

#include "cli/cli_options.h"

namespace halvane::cli {

// The manual text of the tool (CommandKind::None) or of one command.
[[nodiscard]] std::string_view HelpText(CommandKind command);

}  // namespace halvane::cli
