#pragma once

#include "ui/win32/windows_api.h"

#include <string>

namespace halvane {

// The dialog's progress bar with its percentage written over the bar. The common control has
// no text of its own, so the text is drawn after the control has painted itself.
class Win32PercentProgressBar {
 public:
  Win32PercentProgressBar() = default;
  Win32PercentProgressBar(const Win32PercentProgressBar&) = delete;
  Win32PercentProgressBar& operator=(const Win32PercentProgressBar&) = delete;

  void Attach(HWND bar);

  // "45%": the position's share of the range, rounded down; empty while the range is empty.
  [[nodiscard]] std::wstring Text() const;

 private:
  static LRESULT CALLBACK SubclassProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                            UINT_PTR id, DWORD_PTR self);
  void PaintPercentage() const;

  HWND bar_ = nullptr;
};

}  // namespace halvane
