/*
 * Describes a stream on POSIX systems from isatty, the NO_COLOR and TERM variables and the
 * TIOCGWINSZ window size.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "cli/terminal.h"

namespace halvane::cli {

TerminalInfo DescribeTerminal(FILE* stream) {
  TerminalInfo info;
  const int fd = fileno(stream);
  info.isTerminal = fd >= 0 && isatty(fd) == 1;
  if (!info.isTerminal)
    return info;
  // Any tty is taken to handle escapes; colour is off when NO_COLOR is set and non-empty or when
  // TERM is "dumb".
  info.escapes = true;
  const char* noColor = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  info.colour = (noColor == nullptr || noColor[0] == '\0') &&
                (term == nullptr || std::strcmp(term, "dumb") != 0);
  winsize size{};
  // A failed ioctl or a zero width keeps the 80-column default.
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    info.columns = size.ws_col;
  return info;
}

}  // namespace halvane::cli
