#include <windows.h>

#include <array>

#include "cli/main_thread_wait.h"

namespace halvane::cli {

void WaitOnMainThread(std::span<const WaitHandle> handles, Clock::Duration timeout) {
  std::array<HANDLE, 4> objects{};
  DWORD count = 0;
  for (const WaitHandle& handle : handles) {
    if (handle.Valid() && count < objects.size())
      objects[count++] = static_cast<HANDLE>(handle.Handle());
  }
  // MWMO_INPUTAVAILABLE: messages that arrived before the call wake it too. A Ctrl-C is
  // noticed when the wait ends; the caller's waits are short.
  (void)::MsgWaitForMultipleObjectsEx(count, objects.data(), static_cast<DWORD>(timeout.count()),
                                      QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

}  // namespace halvane::cli
