#include "protocol/upgrade_worker.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <string>
#include <system_error>

#include "base/trace.h"
#include "firmware/crc32.h"
#include "firmware/update_image.h"
#include "messaging/log_line_record.h"
#include "messaging/log_senders.h"
#include "messaging/main_window_link.h"
#include "messaging/window_messages.h"
#include "protocol/device_commands.h"

namespace halvane {
namespace {

constexpr uint32_t kBlockLength = 16;
constexpr uint8_t kMaxAttempts = 6;
// "More than 10 whole seconds" since the switch request.
constexpr int64_t kBootloaderSeconds = 10;
constexpr Clock::Duration kRawHidSettleTime{1000};
// Between two questions to a bootloader that answered nothing: a failing transaction can return
// at once (a connection that is gone), and the state repeats without limit.
constexpr Clock::Duration kBootloaderRetryPause{100};
// The calendar clock and the monotonic one do not tick together exactly; a wait that ends a
// hair before the calendar second turns waits at least this long before looking again, so the
// last moments of the deadline are not spent spinning.
constexpr Clock::Duration kMinimumWait{10};

std::atomic<uint32_t> g_nextThreadId{1};

uint32_t NewThreadId() {
  uint32_t id = g_nextThreadId.fetch_add(1);
  while (id == 0)
    id = g_nextThreadId.fetch_add(1);
  return id;
}

void PostState(int32_t state) {
  if (MainWindowLink* window = GetMainWindow()) {
    window->Post(WM_UPGRADE_STATE, static_cast<uint64_t>(state), 0);
  }
}

enum class PassResult { Continue, End };

// The values of one run (besides those kept in the context).
class UpgradeRun {
 public:
  explicit UpgradeRun(CUpgradeContext& context)
      : context_(context), queue_(context.WorkerQueue()) {}

  void Run() {
    context_.lastRunCompleted.store(false);
    if (Preamble() == PassResult::Continue) {
      while (context_.running.load()) {
        if (Pass() == PassResult::End)
          break;
      }
    }
    CommonEnd();
  }

 private:
  PassResult Preamble() {
    FirmwareImage& image = context_.image;
    image.size = 0;
    image.updateMode = 0;
    if (!image.hasData) {
      MainWindowLink* progressWindow = nullptr;
      const bool prepared =
          PrepareUpdateImage(context_.firmwarePath, image, model_, version_, &progressWindow);
      context_.progressWindow.store(progressWindow);
      // The writer sends `size` bytes of `data`; an image that does not hold them is not one.
      if (!prepared || image.data.size() < image.size) {
        SendLogLine(LOG_COLOR_RED, "Failed to open file！");
        return PassResult::End;
      }
    }

    target_ = context_.hidManager.GetSelectedDevice();
    if (!target_)
      return PassResult::End;

    std::string identity;
    std::string deviceVersion;
    if (QueryDeviceInfo(*target_, identity, deviceVersion) != RESULT_OK)
      return PassResult::End;
    if (identity != model_) {
      SendLogLineNoTime(LOG_COLOR_RED, "This file is not compatible with current device.\r\n");
      return PassResult::End;
    }
    SendLogLine(LOG_COLOR_DEFAULT, "Device firmware version: %s\r\n", deviceVersion.c_str());
    if (!version_.empty()) {
      SendLogLine(LOG_COLOR_DEFAULT, "File firmware version: %s\r\n", version_.c_str());
    }

    blockIndex_ = 1;
    startMode_ = target_->mode;
    return context_.running.load() ? PassResult::Continue : PassResult::End;
  }

  PassResult Pass() {
    switch (context_.state.load()) {
      case STATE_START:
        context_.state.store(STATE_QUERY);
        return PassResult::Continue;
      case STATE_QUERY:
        return Query();
      case STATE_WAIT_BOOTLOADER:
        return WaitBootloader();
      case STATE_CHECK_BOOTLOADER:
        return CheckBootloader();
      case STATE_CHECK_DFU:
        return CheckDfu();
      case STATE_SET_MODE:
        return SetMode();
      case STATE_BEGIN:
        return Begin();
      case STATE_WRITE:
        return Write();
      case STATE_VERIFY:
        return Verify();
      case STATE_FINISH:
        return Finish();
      default:
        return PassResult::Continue;
    }
  }

  PassResult Query() {
    PostState(STATE_QUERY);
    dfu_ = DfuInfo{};
    if (QueryDfuInfo(*target_, dfu_) != RESULT_OK)
      return PassResult::End;

    if (dfu_.needsBootloader != 0) {
      SendLogLine(LOG_COLOR_DEFAULT, "Switching Bootloader...");
      // The device leaves the bus as it obeys, so a missing reply says nothing.
      (void)EnterBootloader(*target_);
      context_.state.store(STATE_WAIT_BOOTLOADER);
      switchTime_ = context_.clock.CalendarSeconds();
      PostState(STATE_WAIT_BOOTLOADER);
      return PassResult::Continue;
    }

    if (dfu_.protocolMajor != 1 && dfu_.protocolMajor != 2) {
      SendLogLine(LOG_COLOR_RED, "Unknown protocol version");
      return PassResult::End;
    }
    uint8_t& updateMode = context_.image.updateMode;
    if (updateMode != 0) {
      if ((updateMode & dfu_.supportedModes) == 0) {
        SendLogLine(LOG_COLOR_RED, "Unsupport update mode");
        return PassResult::End;
      }
      updateMode &= dfu_.supportedModes;
    }
    context_.state.store(STATE_SET_MODE);
    return PassResult::Continue;
  }

  [[nodiscard]] bool BootloaderDeadlinePassed() const {
    return context_.clock.CalendarSeconds() - switchTime_ > kBootloaderSeconds;
  }

  // The monotonic moment at which BootloaderDeadlinePassed() first becomes true.
  [[nodiscard]] Clock::TimePoint BootloaderDeadline() const {
    Clock& clock = context_.clock;
    const Clock::TimePoint now = clock.Now();
    if (BootloaderDeadlinePassed())
      return now;
    const int64_t dueMs = (switchTime_ + kBootloaderSeconds + 1) * 1000;
    // Capped, so that a calendar clock set back cannot hold the wait for longer than the whole
    // deadline; the next pass measures again.
    const int64_t waitMs =
        std::clamp<int64_t>(dueMs - clock.CalendarMilliseconds(), kMinimumWait.count(),
                            (kBootloaderSeconds + 1) * 1000);
    return now + Clock::Duration(waitMs);
  }

  PassResult WaitBootloader() {
    const Clock::TimePoint deadline = BootloaderDeadline();
    std::optional<ThreadMessage> message;
    if (queue_) {
      message = queue_->GetUntil(deadline);
    } else {
      context_.clock.SleepFor(std::max(Clock::Duration(0), deadline - context_.clock.Now()));
    }

    if (message && message->message == WM_HID_DEVICE_CHANGED &&
        message->wParam == DBT_DEVICEARRIVAL) {
      HidDeviceEntryPtr arrived = context_.hidManager.GetLastArrivedDevice();
      if (arrived && arrived->mode == ModeBootloader) {
        target_ = std::move(arrived);
        context_.state.store(STATE_CHECK_BOOTLOADER);
        PostState(STATE_CHECK_BOOTLOADER);
        SendLogLine(LOG_COLOR_DEFAULT, "Bootloader connected");
      }
    }

    if (BootloaderDeadlinePassed()) {
      SendLogLine(LOG_COLOR_RED, "Switch to bootloader timeout");
      return PassResult::End;
    }
    return PassResult::Continue;
  }

  PassResult CheckBootloader() {
    Trace("bl ");
    std::string identity;
    std::string bootloaderVersion;
    if (QueryDeviceInfo(*target_, identity, bootloaderVersion) != RESULT_OK) {
      if (!target_->Handle()) {
        // The bootloader left again (a flaky cable, a second reset): asking a removed entry
        // fails at once and forever. Wait for it to come back, under the deadline of the
        // original switch, so the run ends if it never does.
        context_.state.store(STATE_WAIT_BOOTLOADER);
        PostState(STATE_WAIT_BOOTLOADER);
      } else {
        context_.clock.SleepFor(kBootloaderRetryPause);
      }
      return PassResult::Continue;
    }
    if (context_.ShowBootloaderModel) {
      SendLogLineNoTime(LOG_COLOR_BLUE, "Bootloader model: %s: file: %s\r\n", identity.c_str(),
                        model_.c_str());
    }
    if (identity != model_) {
      SendLogLine(LOG_COLOR_RED, "Incorrect bootloader");
      return PassResult::End;
    }
    context_.state.store(STATE_CHECK_DFU);
    PostState(STATE_CHECK_DFU);
    return PassResult::Continue;
  }

  PassResult CheckDfu() {
    dfu_ = DfuInfo{};
    if (QueryDfuInfo(*target_, dfu_) != RESULT_OK)
      return PassResult::End;
    if (dfu_.protocolMajor != 1 || dfu_.protocolMinor != 0) {
      SendLogLine(LOG_COLOR_RED, "Unknow DFU version");
      return PassResult::End;
    }
    uint8_t& updateMode = context_.image.updateMode;
    if (updateMode != 0) {
      if ((updateMode & dfu_.supportedModes) == 0)
        return PassResult::End;
      updateMode &= dfu_.supportedModes;
    }
    context_.state.store(STATE_SET_MODE);
    return PassResult::Continue;
  }

  PassResult SetMode() {
    PostState(STATE_SET_MODE);
    if (SetUpdateMode(*target_, context_.image.updateMode) != RESULT_OK) {
      SendLogLine(LOG_COLOR_RED, "Set update mode failed");
      return PassResult::End;
    }
    context_.state.store(STATE_BEGIN);
    return PassResult::Continue;
  }

  PassResult Begin() {
    PostState(STATE_BEGIN);
    SendLogLine(LOG_COLOR_DEFAULT, "Update started, don't remove USB cable during update");
    if (BeginUpdate(*target_, dfu_.protocolMinor) != RESULT_OK)
      return PassResult::End;
    context_.state.store(STATE_WRITE);
    context_.runningCrc = 0xFFFFFFFF;
    SendLogLine(LOG_COLOR_DEFAULT, "Writing data...");
    PostState(STATE_WRITE);
    return PassResult::Continue;
  }

  PassResult Write() {
    const FirmwareImage& image = context_.image;
    const uint32_t position = g_writePosition.load();
    const uint32_t remaining = position < image.size ? image.size - position : 0;
    const uint32_t length = std::min(remaining, kBlockLength);
    const std::span<const uint8_t> block(image.data.data() + position, length);
    g_blockLength.store(static_cast<uint8_t>(length));
    g_attemptCounter.store(0);

    int result = RESULT_OK;
    for (;;) {
      const uint8_t attempt = g_attemptCounter.load();
      if (attempt != 0) {
        if (context_.ShowRetryWarning) {
          SendLogLine(LOG_COLOR_RED, "RETRY %d at offset: %x \r\n", attempt, position);
        }
        if (context_.StopOnRetry)
          return PassResult::End;
      }
      result = WriteBlock(*target_, dfu_.protocolMinor, blockIndex_, block,
                          attempt != 0 ? Resend::Yes : Resend::No, deviceCrc_);
      g_attemptCounter.store(static_cast<uint8_t>(attempt + 1));
      if (result == RESULT_OK || attempt + 1 == kMaxAttempts)
        break;
    }

    context_.runningCrc = Crc32Update(context_.runningCrc, block.data(), length);
    if (result != RESULT_OK)
      return PassResult::End;
    if (dfu_.protocolMinor != 0 && context_.runningCrc != deviceCrc_) {
      Trace("g15 ");
      return PassResult::End;
    }

    if (MainWindowLink* progress = context_.progressWindow.load()) {
      (void)progress->Send(WM_UPGRADE_PROGRESS, PROGRESS_SET_POSITION, position);
    }
    g_writePosition.store(position + length);
    ++blockIndex_;
    if (position + length >= image.size)
      context_.state.store(STATE_VERIFY);
    return PassResult::Continue;
  }

  PassResult Verify() {
    PostState(STATE_VERIFY);
    SendLogLine(LOG_COLOR_DEFAULT, "Checking CRC32...");
    if (VerifyImage(*target_, context_.image.transferCrc, context_.image.targetCrc) != RESULT_OK) {
      SendLogLine(LOG_COLOR_DEFAULT, "CRC32 check failed");
      return PassResult::End;
    }
    context_.state.store(STATE_FINISH);
    return PassResult::Continue;
  }

  PassResult Finish() {
    PostState(STATE_FINISH);
    // The image is verified; the device restarts as it obeys, so a missing reply says nothing.
    (void)EndUpdate(*target_);
    SendLogLine(LOG_COLOR_DEFAULT,
                "Update completed, please unpair and re-pair the device if bluetooth is "
                "supported");
    context_.lastRunCompleted.store(true);
    PostState(STATE_FINISH);
    if (startMode_ == ModeRawHid) {
      context_.clock.SleepFor(kRawHidSettleTime);
      std::string identity;
      std::string newVersion;
      if (QueryDeviceInfo(*target_, identity, newVersion) == RESULT_OK) {
        SendLogLineNoTime(LOG_COLOR_BLUE, "Device firmware version: %s\r\n", newVersion.c_str());
      }
    }
    return PassResult::End;
  }

  void CommonEnd() {
    Trace("EXIT_FUNC_TEST");
    context_.image.Release();
    g_writePosition.store(0);
    context_.running.store(false);
    context_.state.store(STATE_IDLE);
    PostState(STATE_IDLE);
    // Later notifications for this worker go nowhere.
    if (queue_)
      queue_->Close();
    context_.threadHandle.store(false);
  }

  CUpgradeContext& context_;
  std::shared_ptr<ThreadMessageQueue> queue_;
  HidDeviceEntryPtr target_;
  HidDeviceMode startMode_ = ModeNone;
  std::string model_;
  std::string version_;
  DfuInfo dfu_;
  uint8_t blockIndex_ = 1;
  int64_t switchTime_ = 0;
  uint32_t deviceCrc_ = 0;
};

}  // namespace

void RunUpgrade(CUpgradeContext& context) {
  UpgradeRun run(context);
  run.Run();
}

void UpgradeThreadProc(CUpgradeContext* context) {
  if (context != nullptr)
    RunUpgrade(*context);
}

bool StartUpgradeWorker(CUpgradeContext& context) {
  if (context.workerThread.joinable()) {
    // Never a second worker beside a running one.
    if (context.threadHandle.load())
      return false;
    context.workerThread.join();
  }
  auto queue = std::make_shared<ThreadMessageQueue>(context.clock);
  context.threadHandle.store(true);
  context.threadId.store(NewThreadId());
  context.SetWorkerQueue(queue);
  try {
    context.workerThread = std::thread(UpgradeThreadProc, &context);
  } catch (const std::system_error&) {
    queue->Close();
    context.threadHandle.store(false);
    return false;
  }
  return true;
}

void StopUpgradeWorker(CUpgradeContext& context) {
  context.running.store(false);
  // Wakes a worker waiting for its bootloader; with running clear it then ends at once.
  if (std::shared_ptr<ThreadMessageQueue> queue = context.WorkerQueue())
    queue->Close();
  if (context.workerThread.joinable())
    context.workerThread.join();
}

}  // namespace halvane
