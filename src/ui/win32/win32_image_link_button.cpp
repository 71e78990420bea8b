/*
 * Draws one owner-drawn link button and opens its web address. Attach records the button and its
 * target and registers the target's tooltip text with the dialog's tooltip control. SetPicture
 * swaps the picture and has the button repainted; DrawItem then paints it on WM_DRAWITEM, and Open
 * hands the target's address to the shell. The target is kept by pointer, so the LinkTarget given
 * to Attach must outlive this object.
 */
#include "ui/win32/win32_image_link_button.h"

#include <commctrl.h>
#include <shellapi.h>

#include <string>

#include "base/wide_text.h"

namespace halvane {

void Win32ImageLinkButton::Attach(HWND button, const LinkTarget& target, HWND tooltips) {
  button_ = button;
  target_ = &target;
  // The handle and target are kept even when there is no tooltip control, so drawing and Open
  // still work.
  if (tooltips == nullptr || button == nullptr)
    return;
  std::wstring text = Utf8ToWide(target.toolTip);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  // TTF_IDISHWND makes uId the button's handle, and TTF_SUBCLASS lets the tooltip watch the
  // button's mouse messages by itself.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = GetParent(button);
  tool.uId = reinterpret_cast<UINT_PTR>(button);
  tool.lpszText = text.data();  // copied by the control
  SendMessageW(tooltips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void Win32ImageLinkButton::SetPicture(std::optional<GdiplusPicture> picture, double scale) {
  picture_ = std::move(picture);
  imageScale_ = scale;
  if (button_ != nullptr)
    InvalidateRect(button_, nullptr, TRUE);
}

void Win32ImageLinkButton::DrawItem(const DRAWITEMSTRUCT& item, HBRUSH background) const {
  // The dialog shows through around the picture.
  FillRect(item.hDC, &item.rcItem, background);
  if (picture_) {
    picture_->DrawCentred(item.hDC, item.rcItem);
  } else {
    // Without a picture the window's caption, cut to 63 characters, is centred on one line.
    wchar_t caption[64] = {};
    GetWindowTextW(item.hwndItem, caption, 64);
    RECT box = item.rcItem;
    // Transparent mode keeps the background filled above showing around the letters.
    const int oldMode = SetBkMode(item.hDC, TRANSPARENT);
    DrawTextW(item.hDC, caption, -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SetBkMode(item.hDC, oldMode);
  }
  // An owner-drawn button shows the focus only if it draws it: a picture alone does not show
  // that Tab has reached it.
  if ((item.itemState & ODS_FOCUS) != 0 && (item.itemState & ODS_NOFOCUSRECT) == 0)
    DrawFocusRect(item.hDC, &item.rcItem);
}

void Win32ImageLinkButton::Open() const {
  // Before Attach there is no target, and a click does nothing.
  if (target_ == nullptr)
    return;
  const std::wstring url = Utf8ToWide(target_->url);
  ShellExecuteW(GetParent(button_), L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace halvane
