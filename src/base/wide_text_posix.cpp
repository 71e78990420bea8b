/*
 * Converts UTF-8 to 32-bit wchar_t through UTF-16, joining surrogate pairs, and encodes wchar_t
 * back to UTF-8 by hand, one to four bytes per code point.
 */
#include <cstdint>

#include "base/code_page.h"
#include "base/wide_text.h"

namespace halvane {

static_assert(sizeof(wchar_t) == 4, "wchar_t is taken as UTF-32");

std::wstring Utf8ToWide(std::string_view text) {
  // Through UTF-16, whose decoder already turns what is not UTF-8 into U+FFFD.
  const std::u16string utf16 = Utf8ToUtf16(text);
  std::wstring out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size()) {
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

std::string WideToUtf8(std::wstring_view text) {
  std::string out;
  // A lower bound: ASCII text needs exactly one byte per character.
  out.reserve(text.size());
  for (wchar_t wide : text) {
    uint32_t c = static_cast<uint32_t>(wide);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      c = 0xFFFD;
    // Example: U+00E9 falls in the two-byte case, 0xC0 | (0xE9 >> 6) = 0xC3 then 0x80 | 0x29 =
    // 0xA9.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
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
