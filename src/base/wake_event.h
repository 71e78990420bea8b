#pragma once

#include "base/wait_handle.h"

namespace halvane {

// A flag that one thread raises to wake another thread's loop: an eventfd on Linux, a
// manual-reset event on Windows. Signal and Reset come from any thread; a Signal that races a
// Reset is never lost as long as the waiter resets before it looks at what was announced, and
// signalling a signalled event changes nothing.
//
// Creation can fail (out of descriptors or handles): then Handle() is not Valid() and Signal and
// Reset do nothing, and the owner's other ways of waking (callbacks, timed polls) must do.
class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  void Signal();
  void Reset();
  // What a loop waits on; owned by this object.
  [[nodiscard]] WaitHandle Handle() const { return handle_; }

 private:
  WaitHandle handle_;
};

}  // namespace halvane
