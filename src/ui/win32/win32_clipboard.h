#pragma once

#include "ui/win32/windows_api.h"

#include <string_view>

namespace halvane {

// Puts `text` on the clipboard as Unicode text, owned by `owner`. False when the clipboard is
// busy or memory runs out (the clipboard then keeps what it had).
[[nodiscard]] bool SetClipboardUnicodeText(HWND owner, std::wstring_view text);

}  // namespace halvane
