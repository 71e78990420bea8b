#include <io.h>
#include <windows.h>

#include <cstdlib>

#include "cli/terminal.h"

namespace halvane::cli {

TerminalInfo DescribeTerminal(FILE* stream) {
  TerminalInfo info;
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || ::GetConsoleMode(handle, &mode) == 0)
    return info;  // a pipe or a file
  info.isTerminal = true;
  // Windows 10 consoles understand escape sequences once asked to; older ones refuse the mode.
  info.escapes = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
                 ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  const wchar_t* noColor = _wgetenv(L"NO_COLOR");
  info.colour = info.escapes && (noColor == nullptr || noColor[0] == L'\0');
  CONSOLE_SCREEN_BUFFER_INFO buffer{};
  if (::GetConsoleScreenBufferInfo(handle, &buffer) != 0) {
    const int width = buffer.srWindow.Right - buffer.srWindow.Left + 1;
    if (width > 0)
      info.columns = width;
  }
  return info;
}

}  // namespace halvane::cli
