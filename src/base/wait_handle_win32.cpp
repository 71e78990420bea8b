#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/wait_handle.h"

namespace halvane {

bool WaitForAny(std::span<const WaitHandle> handles, std::chrono::milliseconds timeout) {
  std::vector<HANDLE> native;
  for (const WaitHandle& handle : handles)
    if (handle.Valid())
      native.push_back(handle.Handle());
  // INFINITE is 0xFFFFFFFF: a longer timeout is cut just below it.
  const auto wait = static_cast<DWORD>(std::clamp<int64_t>(timeout.count(), 0, INFINITE - 1));
  if (native.empty()) {
    ::Sleep(wait);
    return false;
  }
  // The loops of this program wait on two or three; Windows takes at most 64.
  if (native.size() > MAXIMUM_WAIT_OBJECTS)
    native.resize(MAXIMUM_WAIT_OBJECTS);
  const DWORD result =
      ::WaitForMultipleObjects(static_cast<DWORD>(native.size()), native.data(), FALSE, wait);
  return result < WAIT_OBJECT_0 + native.size();
}

}  // namespace halvane
