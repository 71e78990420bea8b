/*
 * Copies a wide string into a movable global block with a terminator, then hands the block to the
 * clipboard as CF_UNICODETEXT.
 */
#include "ui/win32/win32_clipboard.h"

#include <cstring>

namespace halvane {

bool SetClipboardUnicodeText(HWND owner, std::wstring_view text) {
  // One extra wchar_t holds the terminator, so 5 characters take 12 bytes.
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (memory == nullptr)
    return false;
  auto* target = static_cast<wchar_t*>(GlobalLock(memory));
  if (target == nullptr) {
    GlobalFree(memory);
    return false;
  }
  std::memcpy(target, text.data(), text.size() * sizeof(wchar_t));
  target[text.size()] = L'\0';
  GlobalUnlock(memory);
  if (!OpenClipboard(owner)) {
    GlobalFree(memory);
    return false;
  }
  EmptyClipboard();
  // From here the clipboard owns the memory, unless it refuses it.
  const bool set = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  CloseClipboard();
  // When the clipboard refused the block, it is still this function's to free.
  if (!set)
    GlobalFree(memory);
  return set;
}

}  // namespace halvane
