#include "cli/console_output.h"

namespace halvane::cli {

void PrepareStandardStreams() {}

void WriteText(FILE* stream, std::string_view utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
}

}  // namespace halvane::cli
