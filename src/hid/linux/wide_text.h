#pragma once

#include <string>
#include <string_view>

namespace halvane {

// hidapi hands strings over as wchar_t, which is UTF-32 on Linux. Code points that are not
// characters (surrogates, beyond U+10FFFF) become U+FFFD.
[[nodiscard]] std::string WideToUtf8(std::wstring_view text);

}  // namespace halvane
