#pragma once

#include "ui/win32/windows_api.h"

namespace halvane {

// The About box (template 100): the icon, the program's name and version, a copyright line
// and OK. Modal over `owner`.
class Win32AboutDlg {
 public:
  static void DoModal(HINSTANCE instance, HWND owner);

 private:
  static INT_PTR CALLBACK DialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
};

}  // namespace halvane
