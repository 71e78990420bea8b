#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace halvane {

// Texts inside firmware files and device replies are 8-bit text in one code page. On Linux
// there is no system "ANSI" code page, so the whole program uses Windows-1252 for them: it is
// what the maker's tools produce for Latin text, and every byte maps to one character.
// The five bytes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the
// C1 control characters of the same value, as Windows' own conversion does.
//
// Windows builds use the same table, not the system's ANSI code page (CP_ACP). The bytes come
// from the keyboard and from the maker's files, whose code page does not change with the PC
// they meet: with CP_ACP one keyboard would show another name on a Japanese or a Russian
// system, and a double-byte code page would fold different bytes into one text, so a file
// could pass the model check against a keyboard whose model bytes differ. With one table the
// same bytes give the same text, the same log lines and the same container bytes on every
// machine and on both platforms. Where the system code page is Windows-1252 (Western
// Windows) nothing differs from a CP_ACP conversion; elsewhere only texts outside ASCII do.

// Converts 8-bit text to UTF-8. The text ends at the first zero byte or at the end of `bytes`.
[[nodiscard]] std::string AnsiToUtf8(std::span<const uint8_t> bytes);

// Converts UTF-8 to 8-bit text; characters the code page lacks become '?'.
[[nodiscard]] std::string Utf8ToAnsi(std::string_view utf8);

// UTF-8 <-> UTF-16. Invalid UTF-8 sequences become U+FFFD.
[[nodiscard]] std::u16string Utf8ToUtf16(std::string_view utf8);
[[nodiscard]] std::string Utf16ToUtf8(std::u16string_view utf16);

// Number of UTF-16 units the UTF-8 text takes (limits given in UTF-16 units stay in them).
[[nodiscard]] size_t Utf16Length(std::string_view utf8);
// The longest prefix of `utf8` that fits in `units` UTF-16 units, never splitting a character.
[[nodiscard]] std::string TruncateToUtf16Units(std::string_view utf8, size_t units);

}  // namespace halvane
