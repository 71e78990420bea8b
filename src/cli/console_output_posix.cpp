#include <csignal>

#include "cli/console_output.h"

namespace halvane::cli {

void PrepareStandardStreams() {
  // A reader that goes away (`| head`, a script that has seen enough) must not end the tool
  // in the middle of writing a keyboard's firmware: the write fails instead, and WriteText
  // stops writing there.
  std::signal(SIGPIPE, SIG_IGN);
}

void WriteText(FILE* stream, std::string_view utf8) {
  // A stream whose write failed (its pipe closed, its terminal hung up) gets nothing more.
  if (std::ferror(stream))
    return;
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
}

}  // namespace halvane::cli
