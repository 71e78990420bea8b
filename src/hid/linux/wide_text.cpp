/*
 * Encodes each UTF-32 code unit as one to four UTF-8 bytes, chosen by the range of the code point.
 */
#include "hid/linux/wide_text.h"

#include <cstdint>

namespace halvane {

std::string WideToUtf8(std::wstring_view text) {
  static_assert(sizeof(wchar_t) == 4, "wchar_t is taken as UTF-32");
  std::string out;
  // Every code point takes at least one byte, so the input length is a lower bound on the output
  // length.
  out.reserve(text.size());
  for (wchar_t wide : text) {
    uint32_t c = static_cast<uint32_t>(wide);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // In the two-byte form, U+00E9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace halvane
