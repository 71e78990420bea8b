#include "base/wake_event.h"

namespace halvane {

// A browser has no descriptor to wait on: the event has no handle, and the page's loops are
// woken by their callbacks (MainWindowLink::SetWakeCallback, the WebHID backend's event
// callback).
WakeEvent::WakeEvent() = default;
WakeEvent::~WakeEvent() = default;
void WakeEvent::Signal() {}
void WakeEvent::Reset() {}

}  // namespace halvane
