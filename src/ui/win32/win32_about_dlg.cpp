/*
 * Shows the About box modally. Its procedure handles only initialisation and the OK and Cancel
 * commands, ending the dialog with the id of the command that closed it.
 */
#include "ui/win32/win32_about_dlg.h"

#include "ui/win32/resource_ids.h"

namespace halvane {

void Win32AboutDlg::DoModal(HINSTANCE instance, HWND owner) {
  // What the box answers changes nothing.
  (void)DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_ABOUTBOX), owner, DialogProcedure, 0);
}

INT_PTR CALLBACK Win32AboutDlg::DialogProcedure(HWND dialog, UINT message, WPARAM wParam,
                                                LPARAM /*lParam*/) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      // Cancel also arrives from Esc and from the title bar's close button, so each way out ends
      // here.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace halvane
