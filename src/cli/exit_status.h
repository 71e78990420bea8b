#pragma once

namespace halvane::cli {

// The tool's exit statuses; scripts rely on these numbers.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;   // the command ran and failed (also: several devices)
inline constexpr int kExitUsage = 2;     // the command line is wrong
inline constexpr int kExitNoDevice = 3;  // no usable Halvane device (or none at --device)

}  // namespace halvane::cli
