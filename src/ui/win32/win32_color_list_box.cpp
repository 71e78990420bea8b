#include "ui/win32/win32_color_list_box.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

namespace halvane {
namespace {

// Posted to the list itself: the rows appended since the last flush are waiting.
constexpr UINT kFlushMessage = WM_APP + 0x21;
constexpr UINT_PTR kSubclassId = 0x1001;

constexpr int kTextIndent = 2;      // DrawItem's gap before the text
constexpr int kToolTipWidth = 600;  // longer tips wrap

// Device and file texts often end in CR LF; on a single line those are not to be seen.
std::wstring_view Visible(const std::wstring& text) {
  std::wstring_view view(text);
  while (!view.empty() && (view.back() == L'\r' || view.back() == L'\n'))
    view.remove_suffix(1);
  return view;
}

HFONT FontOf(HWND window) {
  return reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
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
  widestGlyph_ = std::max<int>(1, metrics.tmMaxCharWidth);
  SendMessageW(list, LB_SETITEMHEIGHT, 0, height);
  SetWindowSubclass(list, SubclassProcedure, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
  CreateToolTip();
}

void Win32ColorListBox::CreateToolTip() {
  toolTip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, list_,
                             nullptr, nullptr, nullptr);
  if (toolTip_ == nullptr)
    return;
  // One tool over the whole list, its text asked for (TTN_GETDISPINFO) when it is to show.
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_SUBCLASS;
  tool.hwnd = list_;
  tool.uId = 1;
  tool.lpszText = LPSTR_TEXTCALLBACKW;
  GetClientRect(list_, &tool.rect);
  tool.rect.right = std::max<LONG>(tool.rect.right, 0x7FFF);
  tool.rect.bottom = std::max<LONG>(tool.rect.bottom, 0x7FFF);
  SendMessageW(toolTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  SendMessageW(toolTip_, TTM_SETMAXTIPWIDTH, 0, kToolTipWidth);
}

int Win32ColorListBox::RowWidth(const Row& row) const {
  const std::wstring_view text = Visible(row.text);
  HDC dc = GetDC(list_);
  HGDIOBJ old = SelectObject(dc, FontOf(list_));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(list_, dc);
  return size.cx;
}

void Win32ColorListBox::MeasureNewRows() {
  if (measured_ == rows_.size())
    return;
  if (asciiWidths_.empty()) {
    asciiWidths_.assign(128, 0);
    HDC dc = GetDC(list_);
    HGDIOBJ old = SelectObject(dc, FontOf(list_));
    INT widths[0x7F - 0x20] = {};
    if (GetCharWidth32W(dc, 0x20, 0x7E, widths) != 0) {
      for (int c = 0x20; c < 0x7F; ++c)
        asciiWidths_[static_cast<size_t>(c)] = widths[c - 0x20];
    }
    SelectObject(dc, old);
    ReleaseDC(list_, dc);
  }
  for (; measured_ < rows_.size(); ++measured_) {
    const Row& row = rows_[measured_];
    // No character is wider than the font's widest: most rows need no measuring.
    if (static_cast<int64_t>(row.text.size()) * widestGlyph_ <= widest_)
      continue;
    // Most rows are ASCII: their characters' widths added up cost far less than asking GDI
    // for each row's extent (kerning aside, which the indent's margin covers).
    int width = 0;
    for (const wchar_t c : row.text) {
      if (c >= 0x80) {
        width = RowWidth(row);
        break;
      }
      width += asciiWidths_[static_cast<size_t>(c)];
    }
    widest_ = std::max(widest_, width);
  }
}

std::wstring Win32ColorListBox::ToolTipAt(POINT point) const {
  if (list_ == nullptr)
    return {};
  const LRESULT hit = SendMessageW(list_, LB_ITEMFROMPOINT, 0, MAKELPARAM(point.x, point.y));
  const auto row = static_cast<size_t>(LOWORD(hit));
  if (HIWORD(hit) != 0 || row >= rows_.size())
    return {};
  RECT client{};
  GetClientRect(list_, &client);
  // Scrolled sideways, every row has lost its start.
  if (GetScrollPos(list_, SB_HORZ) == 0 && kTextIndent + RowWidth(rows_[row]) <= client.right)
    return {};
  return std::wstring(Visible(rows_[row].text));
}

void Win32ColorListBox::OnMouseMove(POINT point) {
  if (toolTip_ == nullptr)
    return;
  const LRESULT hit = SendMessageW(list_, LB_ITEMFROMPOINT, 0, MAKELPARAM(point.x, point.y));
  const int row = HIWORD(hit) != 0 ? -1 : static_cast<int>(LOWORD(hit));
  if (row == tipRow_)
    return;
  // Another row: the tip that shows belongs to the last one; the next rest asks again.
  tipRow_ = row;
  SendMessageW(toolTip_, TTM_POP, 0, 0);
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
  MeasureNewRows();
  SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list_, LB_SETCOUNT, count, 0);
  // The list shows its horizontal scroll bar once the extent is wider than the list.
  SendMessageW(list_, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest_ + 2 * kTextIndent), 0);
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
  // The caret's row (or, in an empty list, the first row's place) shows the focus, the one mark
  // a row ever gets: the owner draws it, or the list shows none.
  const bool focus = (item.itemState & ODS_FOCUS) != 0;
  if (item.itemAction == ODA_FOCUS) {
    RECT box = item.rcItem;
    DrawFocusRect(item.hDC, &box);
    return;
  }
  if (static_cast<int>(item.itemID) < 0 || item.itemID >= rows_.size()) {
    if (focus) {
      RECT box = item.rcItem;
      DrawFocusRect(item.hDC, &box);
    }
    return;
  }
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
  if (focus) {
    RECT focusBox = item.rcItem;
    DrawFocusRect(item.hDC, &focusBox);
  }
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
    case WM_MOUSEMOVE:
      list->OnMouseMove(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      break;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (header->hwndFrom != list->toolTip_ || header->code != TTN_GETDISPINFOW)
        break;
      auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
      POINT point{};
      GetCursorPos(&point);
      ScreenToClient(window, &point);
      list->tipText_ = list->ToolTipAt(point);
      // An empty text shows no tip at all, which is right for a row that fits.
      info->lpszText = list->tipText_.data();
      return 0;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(window, SubclassProcedure, kSubclassId);
      if (list->toolTip_ != nullptr)
        DestroyWindow(list->toolTip_);
      list->toolTip_ = nullptr;
      list->list_ = nullptr;
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace halvane
