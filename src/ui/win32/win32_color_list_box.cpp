#include "ui/win32/win32_color_list_box.h"

#include <commctrl.h>

#include <algorithm>

namespace halvane {
namespace {

// Posted to the list itself: the rows appended since the last flush are waiting.
constexpr UINT kFlushMessage = WM_APP + 0x21;
constexpr UINT_PTR kSubclassId = 0x1001;

// Device and file texts often end in CR LF; on a single line those are not to be seen.
std::wstring_view Visible(const std::wstring& text) {
  std::wstring_view view(text);
  while (!view.empty() && (view.back() == L'\r' || view.back() == L'\n'))
    view.remove_suffix(1);
  return view;
}

}  // namespace

void Win32ColorListBox::Attach(HWND list) {
  list_ = list;
  HDC dc = GetDC(list);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(list, dc);
  const int height =
      std::max<int>(GetSystemMetrics(SM_CYMENUCHECK), metrics.tmHeight + metrics.tmExternalLeading);
  SendMessageW(list, LB_SETITEMHEIGHT, 0, height);
  SetWindowSubclass(list, SubclassProcedure, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

void Win32ColorListBox::Append(std::wstring text, uint32_t colour) {
  rows_.push_back(Row{std::move(text), colour});
  if (!flushQueued_ && list_ != nullptr && PostMessageW(list_, kFlushMessage, 0, 0))
    flushQueued_ = true;
}

void Win32ColorListBox::Flush() {
  flushQueued_ = false;
  if (list_ == nullptr)
    return;
  const auto count = static_cast<WPARAM>(rows_.size());
  if (static_cast<size_t>(SendMessageW(list_, LB_GETCOUNT, 0, 0)) == count)
    return;
  SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list_, LB_SETCOUNT, count, 0);
  // The newest row on top scrolls as far as the list goes, so the newest row is in view.
  if (count > 0)
    SendMessageW(list_, LB_SETTOPINDEX, count - 1, 0);
  SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
  RedrawWindow(list_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
}

COLORREF Win32ColorListBox::TextColour(uint32_t colour, bool selected, bool enabled) {
  if (!enabled && !selected)
    return GetSysColor(COLOR_GRAYTEXT);
  return colour != 0 ? static_cast<COLORREF>(colour) : GetSysColor(COLOR_WINDOWTEXT);
}

void Win32ColorListBox::DrawItem(const DRAWITEMSTRUCT& item) const {
  if (static_cast<int>(item.itemID) < 0 || item.itemID >= rows_.size())
    return;
  const Row& row = rows_[item.itemID];
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  const bool enabled = (item.itemState & ODS_DISABLED) == 0;
  // A selected line looks like any other: the colour is what tells lines apart.
  if (item.itemAction & (ODA_DRAWENTIRE | ODA_SELECT))
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_WINDOW));
  const COLORREF oldColour = SetTextColor(item.hDC, TextColour(row.colour, selected, enabled));
  const int oldMode = SetBkMode(item.hDC, TRANSPARENT);
  RECT box = item.rcItem;
  box.left += 2;
  const std::wstring_view text = Visible(row.text);
  DrawTextW(item.hDC, text.data(), static_cast<int>(text.size()), &box,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  SetBkMode(item.hDC, oldMode);
  SetTextColor(item.hDC, oldColour);
}

std::vector<int> Win32ColorListBox::SelectedRows() const {
  std::vector<int> rows;
  if (list_ == nullptr)
    return rows;
  const LRESULT count = SendMessageW(list_, LB_GETSELCOUNT, 0, 0);
  if (count <= 0)
    return rows;
  rows.resize(static_cast<size_t>(count));
  const LRESULT got = SendMessageW(list_, LB_GETSELITEMS, static_cast<WPARAM>(count),
                                   reinterpret_cast<LPARAM>(rows.data()));
  rows.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return rows;
}

void Win32ColorListBox::SelectAll() {
  Flush();
  if (list_ != nullptr && !rows_.empty())
    SendMessageW(list_, LB_SELITEMRANGEEX, 0, static_cast<LPARAM>(rows_.size() - 1));
}

std::wstring Win32ColorListBox::TextOf(const std::vector<int>& rows) const {
  std::wstring text;
  for (const int row : rows) {
    if (row < 0 || static_cast<size_t>(row) >= rows_.size())
      continue;
    text += Visible(rows_[static_cast<size_t>(row)].text);
    text += L"\r\n";
  }
  return text;
}

LRESULT CALLBACK Win32ColorListBox::SubclassProcedure(HWND window, UINT message, WPARAM wParam,
                                                      LPARAM lParam, UINT_PTR /*id*/,
                                                      DWORD_PTR self) {
  auto* list = reinterpret_cast<Win32ColorListBox*>(self);
  switch (message) {
    case kFlushMessage:
      list->Flush();
      return 0;
    case WM_NCDESTROY:
      RemoveWindowSubclass(window, SubclassProcedure, kSubclassId);
      list->list_ = nullptr;
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace halvane
