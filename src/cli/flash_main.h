#pragma once

#include <span>
#include <string>

namespace halvane::cli {

// The whole tool after the platform's entry point: `args` are the command-line arguments as
// UTF-8, without the program name. Returns the exit status (exit_status.h).
[[nodiscard]] int FlashMain(std::span<const std::string> args);

}  // namespace halvane::cli
