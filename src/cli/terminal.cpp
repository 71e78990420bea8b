#include "cli/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace halvane::cli {

TerminalInfo DescribeTerminal(FILE* stream) {
  TerminalInfo info;
  const int fd = fileno(stream);
  info.isTerminal = fd >= 0 && isatty(fd) == 1;
  if (!info.isTerminal)
    return info;
  const char* noColor = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  info.colour = (noColor == nullptr || noColor[0] == '\0') &&
                (term == nullptr || std::strcmp(term, "dumb") != 0);
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    info.columns = size.ws_col;
  return info;
}

std::string SanitizeForTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F) {
      out += '?';
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080..U+009F: the C1 controls, which Windows-1252 text can carry.
      out += '?';
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace halvane::cli
