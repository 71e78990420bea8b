/*
 * Builds a quoted JSON string literal from UTF-8 text after cleaning it through UTF-16, escaping
 * quotes, backslashes and control characters.
 */
#include "base/json_string.h"

#include <cstdio>

#include "base/code_page.h"

namespace halvane {

std::string JsonString(std::string_view utf8) {
  // The round trip through UTF-16 replaces malformed sequences.
  const std::string clean = Utf16ToUtf8(Utf8ToUtf16(utf8));
  std::string out = "\"";
  for (const char ch : clean) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace halvane
