#include <windows.h>

#include <cstdint>

#include "base/wake_event.h"

namespace halvane {
namespace {

WaitHandle Wrap(HANDLE event) {
  return event == nullptr ? WaitHandle() : WaitHandle(reinterpret_cast<std::intptr_t>(event));
}

}  // namespace

// Manual reset, like an eventfd's counter: it stays signalled until the waiter has taken what it
// announced, whoever else waited on it meanwhile.
WakeEvent::WakeEvent() : handle_(Wrap(::CreateEventW(nullptr, TRUE, FALSE, nullptr))) {}

WakeEvent::~WakeEvent() {
  if (handle_.Valid())
    ::CloseHandle(handle_.Handle());
}

void WakeEvent::Signal() {
  if (handle_.Valid())
    ::SetEvent(handle_.Handle());
}

void WakeEvent::Reset() {
  if (handle_.Valid())
    ::ResetEvent(handle_.Handle());
}

}  // namespace halvane
