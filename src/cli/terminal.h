#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace halvane::cli {

// What a stream is connected to, so output can be styled for a person or kept plain for a
// program reading it.
struct TerminalInfo {
  bool isTerminal = false;
  bool colour = false;  // a terminal, and neither NO_COLOR nor TERM=dumb says otherwise
  int columns = 80;
  // Cursor and colour escape sequences work there (a Windows console before Windows 10's
  // virtual-terminal mode shows them as text).
  bool escapes = false;
};

[[nodiscard]] TerminalInfo DescribeTerminal(FILE* stream);

// Texts from devices and firmware files reach the terminal: control characters in them could
// move the cursor, recolour or retitle the terminal. C0 and C1 controls (tab aside) and DEL
// become '?'; everything else, UTF-8 included, is kept.
[[nodiscard]] std::string SanitizeForTerminal(std::string_view text);

}  // namespace halvane::cli
