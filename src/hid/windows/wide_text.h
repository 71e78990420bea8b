#pragma once

#include <string>
#include <string_view>

namespace halvane {

// Text crosses the HID seam as UTF-8; Win32 speaks UTF-16. Unpaired surrogates and invalid
// UTF-8 become U+FFFD.
[[nodiscard]] std::wstring Utf8ToWide(std::string_view text);
[[nodiscard]] std::string WideToUtf8(std::wstring_view text);

}  // namespace halvane
