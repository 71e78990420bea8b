/*
 * Converts between the 8-bit code page, UTF-8 and UTF-16 by way of Unicode code points.
 * AnsiToCodePoint maps a byte to a code point, AppendUtf8 encodes a code point, and DecodeUtf8
 * reads one back, giving U+FFFD for malformed input. The public functions are built from these
 * helpers. The length and truncation helpers count code points from U+10000 up as two units,
 * matching the surrogate pairs that Utf8ToUtf16 writes.
 */
#include "base/code_page.h"

#include <array>

namespace halvane {
namespace {

// 0x80..0x9F of Windows-1252; the rest of the upper half equals ISO 8859-1.
constexpr std::array<char16_t, 32> kHighTable = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t AnsiToCodePoint(uint8_t b) {
  // Only 0x80..0x9F need the table; every other byte equals its code point.
  if (b >= 0x80 && b < 0xA0)
    return kHighTable[b - 0x80];
  return b;
}

void AppendUtf8(std::string& out, char32_t cp) {
  // The byte count is chosen by range; for example, U+00E9 encodes as 0xC3 0xA9.
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one UTF-8 character at `i`, advancing `i`; malformed input gives U+FFFD.
char32_t DecodeUtf8(std::string_view s, size_t& i) {
  const auto b0 = static_cast<uint8_t>(s[i++]);
  if (b0 < 0x80)
    return b0;
  int extra = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    cp = b0 & 0x07;
  } else {
    // A continuation byte, or a byte of 0xF8 or above, cannot start a character.
    return 0xFFFD;
  }
  for (int k = 0; k < extra; ++k) {
    // On a short or broken sequence, i is left at the offending byte, so that byte is decoded
    // afresh as the next character.
    if (i >= s.size() || (static_cast<uint8_t>(s[i]) & 0xC0) != 0x80)
      return 0xFFFD;
    cp = (cp << 6) | (static_cast<uint8_t>(s[i++]) & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  // Rejects overlong forms, values past U+10FFFF and surrogates; for example, 0xC0 0x80 yields 0,
  // which is below the two-byte minimum of 0x80.
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0xFFFD;
  return cp;
}

}  // namespace

std::string AnsiToUtf8(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (uint8_t b : bytes) {
    // The text stops at the first zero byte, and the rest of the span is ignored.
    if (b == 0)
      break;
    AppendUtf8(out, AnsiToCodePoint(b));
  }
  return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    const char32_t cp = DecodeUtf8(utf8, i);
    // Code points 0x00..0x7F and 0xA0..0xFF equal their byte and are copied directly.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    char mapped = '?';
    // Searches the table in reverse; a code point not found there becomes '?'.
    for (size_t k = 0; k < kHighTable.size(); ++k) {
      if (kHighTable[k] == cp) {
        mapped = static_cast<char>(0x80 + k);
        break;
      }
    }
    out.push_back(mapped);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const char32_t cp = DecodeUtf8(utf8, i);
    if (cp >= 0x10000) {
      // Builds a surrogate pair. For U+1F600, subtracting 0x10000 leaves 0xF600, which gives
      // 0xD83D and 0xDE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    // A high surrogate combines only when a low surrogate follows it; a lone surrogate of either
    // kind becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

size_t Utf16Length(std::string_view utf8) {
  size_t units = 0;
  size_t i = 0;
  while (i < utf8.size())
    units += DecodeUtf8(utf8, i) >= 0x10000 ? 2 : 1;
  return units;
}

std::string TruncateToUtf16Units(std::string_view utf8, size_t units) {
  size_t used = 0;
  size_t i = 0;
  while (i < utf8.size()) {
    size_t next = i;
    // Decoding into a copy of i means a character that does not fit leaves i at its start. For
    // example, 'a' followed by U+1F600 with units 2 keeps only "a".
    const size_t width = DecodeUtf8(utf8, next) >= 0x10000 ? 2 : 1;
    if (used + width > units)
      break;
    used += width;
    i = next;
  }
  return std::string(utf8.substr(0, i));
}

}  // namespace halvane
