#pragma once

#include <string>
#include <string_view>

namespace halvane {

// The platform's wide text and UTF-8, the text of the core. wchar_t is UTF-16 on Windows (every
// Win32 W function) and UTF-32 on Linux (hidapi's strings). Unpaired surrogates, code points
// beyond U+10FFFF and invalid UTF-8 become U+FFFD.
[[nodiscard]] std::wstring Utf8ToWide(std::string_view text);
[[nodiscard]] std::string WideToUtf8(std::wstring_view text);

}  // namespace halvane
