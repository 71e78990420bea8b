/*
 * Formats printf-style text into a string for WriteText; a zero or negative length writes nothing.
 */
#include "cli/console_output.h"

#include <cstdarg>
#include <string>

namespace halvane::cli {

void Print(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  // Measuring uses a copy because vsnprintf consumes the list that the second pass still needs.
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length > 0) {
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(length));
    WriteText(stream, text);
  }
  va_end(args);
}

}  // namespace halvane::cli
