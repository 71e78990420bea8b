/*
 * Writes a percentage over a common progress bar by subclassing it. Text derives the figure from
 * the control's own range and position, keeping no copy of them, and the subclass procedure draws
 * the figure after each default paint and repaints the whole bar whenever a range or position
 * message changes it.
 */
#include "ui/win32/win32_percent_progress_bar.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdint>

namespace halvane {
namespace {

constexpr UINT_PTR kSubclassId = 2;

}  // namespace

void Win32PercentProgressBar::Attach(HWND bar) {
  bar_ = bar;
  if (bar_ != nullptr)
    SetWindowSubclass(bar_, SubclassProcedure, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

std::wstring Win32PercentProgressBar::Text() const {
  if (bar_ == nullptr)
    return {};
  PBRANGE range{};
  SendMessageW(bar_, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  // Computed in 64 bits so that a range spanning most of int cannot overflow the subtraction.
  const int64_t span = int64_t{range.iHigh} - range.iLow;
  if (span <= 0)
    return {};
  const int64_t position = int64_t{static_cast<int>(SendMessageW(bar_, PBM_GETPOS, 0, 0))};
  // Clamped into [0, span], then floored: range 0..200 at position 90 gives 90 * 100 / 200 = 45,
  // "45%"; 199 of 200 gives 99%, never 100 early.
  const int64_t done = std::min(std::max(position - range.iLow, int64_t{0}), span);
  return std::to_wstring(done * 100 / span) + L"%";
}

void Win32PercentProgressBar::PaintPercentage() const {
  const std::wstring text = Text();
  if (text.empty())
    return;
  RECT client{};
  GetClientRect(bar_, &client);
  const HDC dc = GetDC(bar_);
  // The parent's font, so the figure matches the dialog's other text; the old font is put back
  // before the DC is released.
  const HGDIOBJ oldFont =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(GetParent(bar_), WM_GETFONT, 0, 0)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &client,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, oldFont);
  ReleaseDC(bar_, dc);
}

LRESULT CALLBACK Win32PercentProgressBar::SubclassProcedure(HWND window, UINT message,
                                                            WPARAM wParam, LPARAM lParam,
                                                            UINT_PTR /*id*/, DWORD_PTR self) {
  auto* bar = reinterpret_cast<Win32PercentProgressBar*>(self);
  switch (message) {
    case WM_PAINT: {
      // The bar paints itself first and the figure second, or the fill would cover the digits.
      const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
      bar->PaintPercentage();
      return result;
    }
    case PBM_SETPOS:
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
      // The control repaints only the part of the bar that changed; a new percentage needs
      // the whole face, or the old digits would show through.
      const std::wstring before = bar->Text();
      const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
      // Only a changed figure invalidates the whole face, so positions within the same percent
      // keep the control's partial repaint.
      if (bar->Text() != before)
        InvalidateRect(window, nullptr, TRUE);
      return result;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(window, SubclassProcedure, kSubclassId);
      // From here Text gives empty, so nothing further is drawn or compared.
      bar->bar_ = nullptr;
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace halvane
