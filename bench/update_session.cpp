#include "update_session.h"

#include <algorithm>
#include <chrono>
#include <span>

#include "messaging/main_window_link.h"
#include "messaging/window_messages.h"
#include "protocol/update_session.h"
#include "protocol/upgrade_context.h"
#include "settings/settings.h"

namespace halvane::bench {
namespace {

// Long enough not to spin, short enough that a due arrival is handled promptly even when the
// bus has nothing to signal.
constexpr Clock::Duration kLongestPump{10};

class CountingWindow final : public MessageHandler {
 public:
  int64_t HandleMessage(uint32_t message, uint64_t wParam, int64_t /*lParam*/,
                        std::span<const uint8_t> /*data*/) override {
    switch (message) {
      case WM_UPGRADE_STATE:
        if (wParam == StateMessageParam(UpgradeState::Idle))
          workerEnded = true;
        break;
      case WM_UPGRADE_PROGRESS:
        ++result.progressMessages;
        break;
      case kCopyDataMessage:
        ++result.logLines;
        break;
      default:
        break;
    }
    return 0;
  }

  bool workerEnded = false;
  UpdateSessionResult result;
};

HidDeviceEntryPtr FindApplicationInterface(const CHidManager& manager) {
  for (const HidDeviceEntryPtr& entry : manager.Entries()) {
    if (entry->mode == HidDeviceMode::Vendor || entry->mode == HidDeviceMode::RawHid)
      return entry;
  }
  return nullptr;
}

}  // namespace

UpdateSessionResult RunUpdateSession(SimulatedBus& bus, Clock& clock, const std::string& path) {
  CountingWindow window;
  MainWindowLink link(&window);
  CUpgradeContext context(bus, clock, DebugSettings{});
  UpdateSession session(context, link);
  if (!context.hidManager.Initialize(&session))
    return {};
  context.hidManager.EnumerateDevices();
  HidDeviceEntryPtr target = FindApplicationInterface(context.hidManager);
  if (!target)
    return {};
  context.hidManager.SetSelectedDevice(std::move(target));
  if (session.Start(path) != UpdateSession::StartResult::Started)
    return {};
  while (!window.workerEnded) {
    Clock::Duration wait = kLongestPump;
    if (const auto due = bus.NextEventDue())
      wait = std::clamp(*due - clock.Now(), Clock::Duration(0), kLongestPump);
    link.WaitAndDispatch(wait);
    context.hidManager.ProcessEvents();
  }
  session.JoinFinished();
  UpdateSessionResult result = window.result;
  result.completed = session.Outcome().value_or(UpdateOutcome{}).Completed();
  return result;
}

}  // namespace halvane::bench
