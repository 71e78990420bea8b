#include "update_session.h"

#include <algorithm>
#include <chrono>
#include <span>

#include "messaging/main_window_link.h"
#include "messaging/window_messages.h"
#include "protocol/upgrade_context.h"
#include "protocol/upgrade_worker.h"
#include "settings/settings.h"

namespace halvane::bench {
namespace {

// Long enough not to spin, short enough that a due arrival is handled promptly even when the
// bus has nothing to signal.
constexpr Clock::Duration kLongestPump{10};

class DiscardingWindow final : public MessageHandler {
 public:
  explicit DiscardingWindow(CUpgradeContext*& context) : context_(context) {}

  int64_t HandleMessage(uint32_t message, uint64_t wParam, int64_t /*lParam*/,
                        std::span<const uint8_t> /*data*/) override {
    switch (message) {
      case WM_HID_DEVICE_CHANGED:
        // The worker waits for these while its keyboard switches to the bootloader.
        if (wParam == DBT_DEVICEARRIVAL && context_ != nullptr)
          (void)context_->PostThreadMessage(context_->threadId.load(), WM_HID_DEVICE_CHANGED,
                                            DBT_DEVICEARRIVAL, 0);
        break;
      case WM_UPGRADE_STATE:
        if (wParam == static_cast<uint64_t>(STATE_IDLE))
          workerEnded = true;
        break;
      case WM_UPGRADE_PROGRESS:
        ++result.progressMessages;
        break;
      case WM_COPYDATA:
        ++result.logLines;
        break;
      default:
        break;
    }
    return 0;
  }

  bool workerEnded = false;
  UpdateSessionResult result;

 private:
  CUpgradeContext*& context_;
};

HidDeviceEntryPtr FindApplicationInterface(const CHidManager& manager) {
  for (const HidDeviceEntryPtr& entry : manager.Entries()) {
    if (entry->mode == ModeVendor || entry->mode == ModeRawHid)
      return entry;
  }
  return nullptr;
}

}  // namespace

UpdateSessionResult RunUpdateSession(SimulatedBus& bus, Clock& clock, const std::string& path) {
  CUpgradeContext* contextForWindow = nullptr;
  DiscardingWindow window(contextForWindow);
  MainWindowLink link(&window);
  SetMainWindow(&link);

  UpdateSessionResult result;
  {
    CUpgradeContext context(bus, clock, DebugSettings{});
    contextForWindow = &context;
    if (context.hidManager.Initialize(&link)) {
      context.hidManager.EnumerateDevices();
      if (HidDeviceEntryPtr target = FindApplicationInterface(context.hidManager)) {
        context.hidManager.SetSelectedDevice(std::move(target));
        context.firmwarePath = path;
        context.running.store(true);
        context.state.store(STATE_START);
        link.Post(WM_UPGRADE_STATE, STATE_START, 0);
        if (StartUpgradeWorker(context)) {
          while (!window.workerEnded) {
            Clock::Duration wait = kLongestPump;
            if (const auto due = bus.NextEventDue())
              wait = std::clamp(*due - clock.Now(), Clock::Duration(0), kLongestPump);
            link.WaitAndDispatch(wait);
            context.hidManager.ProcessEvents();
          }
          StopUpgradeWorker(context);
          result = window.result;
          result.completed = context.lastRunCompleted.load();
        }
      }
    }
    contextForWindow = nullptr;
  }
  SetMainWindow(nullptr);
  return result;
}

}  // namespace halvane::bench
