#pragma once

#include "ui/win32/windows_api.h"

#include <chrono>
#include <functional>

#include "ui/win32/win32_updater_app.h"

namespace halvane::test {

// Serves the application's messages the way its loop does until `done` holds. The limit only
// keeps a broken build from hanging the suite; nothing measures how long it took.
[[nodiscard]] inline bool PumpUntil(Win32UpdaterApp& app, const std::function<bool()>& done,
                                    std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(limit.count());
  while (true) {
    app.PumpPending();
    if (done())
      return true;
    if (GetTickCount64() > end)
      return false;
    MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

// A key press as the keyboard delivers it to the control with the focus.
inline void PressKey(HWND control, WPARAM key) {
  PostMessageW(control, WM_KEYDOWN, key, 1);
  PostMessageW(control, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001));
}

}  // namespace halvane::test
