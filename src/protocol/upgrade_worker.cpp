#include "protocol/upgrade_worker.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <string>

#include "base/trace.h"
#include "firmware/crc32.h"
#include "firmware/file_fault.h"
#include "firmware/firmware_file_kind.h"
#include "firmware/version_order.h"
#include "messaging/log_line_record.h"
#include "messaging/log_senders.h"
#include "messaging/main_window_link.h"
#include "messaging/thread_message_queue.h"
#include "messaging/window_messages.h"
#include "protocol/device_commands.h"
#include "protocol/update_image_preparation.h"

namespace halvane {
namespace {

constexpr uint32_t kBlockLength = 16;
constexpr uint8_t kMaxAttempts = 6;
// "More than 10 whole seconds" since the switch request.
constexpr int64_t kBootloaderSeconds = 10;
// How long a bootloader that has arrived may stay silent.
constexpr Clock::Duration kBootloaderAnswerTime{kBootloaderSeconds * 1000};
constexpr Clock::Duration kRawHidSettleTime{1000};
// Between two questions to a bootloader that answered nothing: a failing transaction can return
// at once (a connection that is gone), and the state repeats until the switch's deadline.
constexpr Clock::Duration kBootloaderRetryPause{100};
// The calendar clock and the monotonic one do not tick together exactly; a wait that ends a
// hair before the calendar second turns waits at least this long before looking again, so the
// last moments of the deadline are not spent spinning.
constexpr Clock::Duration kMinimumWait{10};

enum class PassResult { Continue, End };

// The values of one run (besides those kept in the context).
class UpgradeRun {
 public:
  UpgradeRun(CUpgradeContext& context, MainWindowLink& window, ThreadMessageQueue* arrivals)
      : context_(context), window_(window), queue_(arrivals) {}

  UpdateOutcome Run() {
    if (Preamble() == PassResult::Continue) {
      while (context_.running.load()) {
        if (Pass() == PassResult::End)
          break;
      }
    }
    if (!ended_)
      outcome_.step = context_.state.load();
    return outcome_;
  }

  void CommonEnd() {
    Trace("EXIT_FUNC_TEST");
    context_.image.Release();
    context_.running.store(false);
    context_.state.store(UpgradeState::Idle);
    PostState(UpgradeState::Idle);
    // Later notifications for this worker go nowhere.
    if (queue_ != nullptr)
      queue_->Close();
  }

 private:
  void PostState(UpgradeState state) {
    window_.Post(WM_UPGRADE_STATE, StateMessageParam(state), 0);
  }

  // Ends the run with `end` as its outcome. A run that stops because running was cleared keeps
  // the default, Stopped.
  PassResult End(UpdateEnd end, DeviceResult result = DeviceResult::Ok) {
    ended_ = true;
    outcome_.end = end;
    outcome_.step = context_.state.load();
    outcome_.result = result;
    outcome_.leftInBootloader =
        end != UpdateEnd::Completed && target_ && target_->mode == HidDeviceMode::Bootloader;
    return PassResult::End;
  }

  PassResult Preamble() {
    FirmwareImage& image = context_.image;
    image.size = 0;
    image.updateMode = 0;
    if (!image.hasData) {
      if (!PrepareUpdateImage(context_.firmwarePath, image, model_, version_, window_,
                              &outcome_.detail)) {
        return End(UpdateEnd::FileUnusable);
      }
    }

    target_ = context_.device;
    if (!target_)
      return End(UpdateEnd::NoDevice);

    std::string identity;
    std::string deviceVersion;
    if (const DeviceResult r = QueryDeviceInfo(*target_, identity, deviceVersion);
        r != DeviceResult::Ok) {
      return End(UpdateEnd::CommandFailed, r);
    }
    if (identity != model_) {
      SendLogLineNoTime(window_, kLogColorRed,
                        "This file is not compatible with current device.\r\n");
      outcome_.detail =
          "The file is for model \"" + model_ + "\", the device is \"" + identity + "\"";
      // A HEX or raw image names its model only in its identity block (and an empty raw file
      // loads as an empty image).
      const FirmwareFileKind kind = FirmwareFileKindOf(context_.firmwarePath);
      if (model_.empty() && kind != FirmwareFileKind::Container) {
        const bool raw = kind == FirmwareFileKind::Raw;
        const std::span<const uint8_t> bytes(context_.image.data.data(),
                                             std::min<size_t>(context_.image.size,
                                                              context_.image.data.size()));
        FileFault fault{FileFault::Kind::NoIdentityBlock, 0};
        if (raw && bytes.empty()) {
          fault.kind = FileFault::Kind::Empty;
        } else if (raw && LooksLikeText(bytes)) {
          fault.kind = FileFault::Kind::TextNotFirmware;
        }
        outcome_.detail = FileFaultLine(context_.firmwarePath, fault);
        SendLogLine(window_, kLogColorDefault, "%s", outcome_.detail.c_str());
        // It names no model at all: not another model's file, one that cannot be checked.
        return End(UpdateEnd::FileUnusable);
      }
      SendLogLine(window_, kLogColorDefault, "%s", outcome_.detail.c_str());
      return End(UpdateEnd::IncompatibleFile);
    }
    SendLogLine(window_, kLogColorDefault, "Device firmware version: %s\r\n",
                deviceVersion.c_str());
    if (!version_.empty()) {
      SendLogLine(window_, kLogColorDefault, "File firmware version: %s\r\n", version_.c_str());
    }
    if (FileIsOlder(deviceVersion)) {
      SendLogLine(window_, kLogColorBlue, "The file's version %s is older than the device's %s",
                  version_.c_str(), deviceVersion.c_str());
      if (!OlderFirmwareAccepted(deviceVersion))
        return End(UpdateEnd::OlderFirmware);
    }

    blockIndex_ = 1;
    startMode_ = target_->mode;
    return context_.running.load() ? PassResult::Continue : PassResult::End;
  }

  [[nodiscard]] bool OlderFirmwareAccepted(const std::string& deviceVersion) {
    switch (context_.olderFirmware) {
      case CUpgradeContext::OlderFirmware::Allow:
        return true;
      case CUpgradeContext::OlderFirmware::Refuse:
        return false;
      case CUpgradeContext::OlderFirmware::Ask:
        break;
    }
    const std::string question = "The file's firmware " + version_ +
                                 " is older than the keyboard's " + deviceVersion +
                                 ". Install the older firmware anyway?";
    int64_t answer = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(question.data());
    return window_.Send(WM_UPGRADE_CONFIRM, 0, 0, std::span(bytes, question.size()), &answer) &&
           answer == 1;
  }

  // A bootloader's version is its own, not the firmware's: a device in its bootloader (the
  // recovery case) has no firmware version to be older than. A container's version text was
  // normalised when it was read; a HEX or raw image's is shown as its identity block writes it
  // ("2.09"), so it is brought into the form of the device's ("2.10" shows as "2.1.0") before the
  // two are compared.
  [[nodiscard]] bool FileIsOlder(const std::string& deviceVersion) const {
    if (target_->mode == HidDeviceMode::Bootloader)
      return false;
    const std::string file =
        FirmwareFileKindOf(context_.firmwarePath) == FirmwareFileKind::Container
            ? version_
            : DeviceVersionForm(version_);
    return CompareVersions(file, deviceVersion) == std::strong_ordering::less;
  }

  PassResult Pass() {
    switch (context_.state.load()) {
      case UpgradeState::Start:
        context_.state.store(UpgradeState::Query);
        return PassResult::Continue;
      case UpgradeState::Query:
        return Query();
      case UpgradeState::WaitBootloader:
        return WaitBootloader();
      case UpgradeState::CheckBootloader:
        return CheckBootloader();
      case UpgradeState::CheckDfu:
        return CheckDfu();
      case UpgradeState::SetMode:
        return SetMode();
      case UpgradeState::Begin:
        return Begin();
      case UpgradeState::Write:
        return Write();
      case UpgradeState::Verify:
        return Verify();
      case UpgradeState::Finish:
        return Finish();
      default:
        return PassResult::Continue;
    }
  }

  PassResult Query() {
    PostState(UpgradeState::Query);
    dfu_ = DfuInfo{};
    if (const DeviceResult r = QueryDfuInfo(*target_, dfu_); r != DeviceResult::Ok)
      return End(UpdateEnd::CommandFailed, r);

    if (dfu_.needsBootloader != 0) {
      SendLogLine(window_, kLogColorDefault, "Switching Bootloader...");
      // The device leaves the bus as it obeys, so a missing reply says nothing.
      (void)EnterBootloader(*target_);
      context_.state.store(UpgradeState::WaitBootloader);
      switchTime_ = context_.clock.CalendarSeconds();
      switchedPort_ = target_->port;
      switched_ = true;
      PostState(UpgradeState::WaitBootloader);
      return PassResult::Continue;
    }

    if (dfu_.protocolMajor != 1 && dfu_.protocolMajor != 2) {
      SendLogLine(window_, kLogColorRed, "Unknown protocol version");
      return End(UpdateEnd::UnknownProtocol);
    }
    uint8_t& updateMode = context_.image.updateMode;
    if (updateMode != 0) {
      if ((updateMode & dfu_.supportedModes) == 0) {
        SendLogLine(window_, kLogColorRed, "Unsupport update mode");
        return End(UpdateEnd::UnsupportedUpdateMode);
      }
      updateMode &= dfu_.supportedModes;
    }
    context_.state.store(UpgradeState::SetMode);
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

  // The entry an arrival message is about: the one it carries, else (a poster that sends none)
  // the manager's last arrival. An entry removed meanwhile has no connection and is no longer
  // looked at.
  HidDeviceEntryPtr ArrivingEntry(const ThreadMessage& message) const {
    HidDeviceEntryPtr entry = message.object
                                  ? std::static_pointer_cast<HidDeviceEntry>(message.object)
                                  : context_.hidManager.GetLastArrivedDevice();
    if (entry && !entry->Handle())
      return nullptr;
    return entry;
  }

  // A bootloader on another port than the keyboard that was switched is another keyboard of
  // the same model that sits in its bootloader: flashing it would update a keyboard the user
  // did not choose. Where either port is unknown, any bootloader will do.
  [[nodiscard]] bool OnSwitchedPort(const HidDeviceEntry& bootloader) const {
    return switchedPort_.empty() || bootloader.port.empty() || bootloader.port == switchedPort_;
  }

  PassResult WaitBootloader() {
    const Clock::TimePoint deadline = BootloaderDeadline();
    std::optional<ThreadMessage> message;
    if (queue_ != nullptr) {
      message = queue_->GetUntil(deadline);
    } else {
      context_.clock.SleepFor(std::max(Clock::Duration(0), deadline - context_.clock.Now()));
    }

    // The bootloader is, most likely, what may not be opened: waiting on would only end in a
    // timeout that hides the reason.
    if (message && message->message == WM_HID_DEVICE_CHANGED && message->wParam == kDeviceDenied) {
      SendLogLine(window_, kLogColorRed, "The bootloader cannot be opened");
      End(UpdateEnd::BootloaderDenied);
      outcome_.leftInBootloader = true;
      return PassResult::End;
    }
    if (message && message->message == WM_HID_DEVICE_CHANGED && message->wParam == kDeviceArrival) {
      HidDeviceEntryPtr arrived = ArrivingEntry(*message);
      if (arrived && arrived->mode == HidDeviceMode::Bootloader && OnSwitchedPort(*arrived)) {
        target_ = std::move(arrived);
        connectedAt_ = context_.clock.Now();
        context_.state.store(UpgradeState::CheckBootloader);
        PostState(UpgradeState::CheckBootloader);
        SendLogLine(window_, kLogColorDefault, "Bootloader connected");
      }
    }

    if (BootloaderDeadlinePassed())
      return BootloaderTimeout();
    return PassResult::Continue;
  }

  PassResult BootloaderTimeout() {
    SendLogLine(window_, kLogColorRed, "Switch to bootloader timeout");
    return End(UpdateEnd::BootloaderTimeout);
  }

  PassResult CheckBootloader() {
    Trace("bl ");
    std::string identity;
    std::string bootloaderVersion;
    if (QueryDeviceInfo(*target_, identity, bootloaderVersion) != DeviceResult::Ok) {
      if (!target_->Handle()) {
        // The bootloader left again (a flaky cable, a second reset): asking a removed entry
        // fails at once and forever. Wait for it to come back, under the deadline of the
        // original switch, so the run ends if it never does.
        context_.state.store(UpgradeState::WaitBootloader);
        PostState(UpgradeState::WaitBootloader);
        return PassResult::Continue;
      }
      // A bootloader that stays attached but never answers would be asked for ever, with the
      // controls disabled and the keyboard stuck in it. It gets as long as the wait for it may
      // take, counted from its arrival: one that came late in the wait is still starting up.
      if (context_.clock.Now() - connectedAt_ > kBootloaderAnswerTime) {
        SendLogLine(window_, kLogColorRed, "Switch to bootloader timeout");
        return End(UpdateEnd::BootloaderSilent);
      }
      context_.clock.SleepFor(kBootloaderRetryPause);
      return PassResult::Continue;
    }
    if (context_.ShowBootloaderModel) {
      SendLogLineNoTime(window_, kLogColorBlue, "Bootloader model: %s: file: %s\r\n",
                        identity.c_str(), model_.c_str());
    }
    if (identity != model_) {
      SendLogLine(window_, kLogColorRed, "Incorrect bootloader");
      return End(UpdateEnd::IncorrectBootloader);
    }
    context_.state.store(UpgradeState::CheckDfu);
    PostState(UpgradeState::CheckDfu);
    return PassResult::Continue;
  }

  PassResult CheckDfu() {
    dfu_ = DfuInfo{};
    if (const DeviceResult r = QueryDfuInfo(*target_, dfu_); r != DeviceResult::Ok)
      return End(UpdateEnd::CommandFailed, r);
    if (dfu_.protocolMajor != 1 || dfu_.protocolMinor != 0) {
      SendLogLine(window_, kLogColorRed, "Unknow DFU version");
      return End(UpdateEnd::UnknownDfuVersion);
    }
    uint8_t& updateMode = context_.image.updateMode;
    if (updateMode != 0) {
      if ((updateMode & dfu_.supportedModes) == 0)
        return End(UpdateEnd::UnsupportedUpdateMode);
      updateMode &= dfu_.supportedModes;
    }
    context_.state.store(UpgradeState::SetMode);
    return PassResult::Continue;
  }

  PassResult SetMode() {
    PostState(UpgradeState::SetMode);
    if (const DeviceResult r = SetUpdateMode(*target_, context_.image.updateMode);
        r != DeviceResult::Ok) {
      SendLogLine(window_, kLogColorRed, "Set update mode failed");
      return End(UpdateEnd::UpdateModeRefused, r);
    }
    context_.state.store(UpgradeState::Begin);
    return PassResult::Continue;
  }

  PassResult Begin() {
    PostState(UpgradeState::Begin);
    SendLogLine(window_, kLogColorDefault, "Update started, don't remove USB cable during update");
    if (const DeviceResult r = BeginUpdate(*target_, dfu_.protocolMinor); r != DeviceResult::Ok) {
      SendLogLine(window_, kLogColorRed, "Begin update failed");
      return End(UpdateEnd::CommandFailed, r);
    }
    context_.state.store(UpgradeState::Write);
    context_.runningCrc = 0xFFFFFFFF;
    SendLogLine(window_, kLogColorDefault, "Writing data...");
    PostState(UpgradeState::Write);
    return PassResult::Continue;
  }

  PassResult Write() {
    const FirmwareImage& image = context_.image;
    const uint32_t position = writePosition_;
    const uint32_t remaining = position < image.size ? image.size - position : 0;
    const uint32_t length = std::min(remaining, kBlockLength);
    const std::span<const uint8_t> block(image.data.data() + position, length);
    attemptCounter_ = 0;

    DeviceResult result = DeviceResult::Ok;
    for (;;) {
      const uint8_t attempt = attemptCounter_;
      if (attempt != 0) {
        if (context_.ShowRetryWarning) {
          SendLogLine(window_, kLogColorRed, "RETRY %d at offset: %x \r\n", attempt, position);
        }
        if (context_.StopOnRetry)
          return End(UpdateEnd::RetryStopped);
      }
      result = WriteBlock(*target_, dfu_.protocolMinor, blockIndex_, block,
                          attempt != 0 ? Resend::Yes : Resend::No, deviceCrc_);
      attemptCounter_ = static_cast<uint8_t>(attempt + 1);
      outcome_.attempts = attemptCounter_;
      if (attempt != 0)
        ++outcome_.resends;
      if (result == DeviceResult::Ok || attempt + 1 == kMaxAttempts)
        break;
    }

    context_.runningCrc = Crc32Update(context_.runningCrc, block.data(), length);
    // Every run that stops here says so: a log that ends at "Writing data..." with the controls
    // back looks like success, and the keyboard may be sitting in its bootloader.
    if (result != DeviceResult::Ok) {
      SendLogLine(window_, kLogColorRed, "Write data failed at byte %u, 0x%x", position, position);
      return End(UpdateEnd::CommandFailed, result);
    }
    if (dfu_.protocolMinor != 0 && context_.runningCrc != deviceCrc_) {
      Trace("g15 ");
      SendLogLine(window_, kLogColorRed, "Write data CRC32 mismatch at byte %u, 0x%x", position,
                  position);
      return End(UpdateEnd::CrcMismatch);
    }

    const uint8_t attempts[] = {attemptCounter_};
    (void)window_.Send(WM_UPGRADE_PROGRESS, kProgressSetPosition, position, attempts);
    writePosition_ = position + length;
    ++blockIndex_;
    if (position + length >= image.size)
      context_.state.store(UpgradeState::Verify);
    return PassResult::Continue;
  }

  PassResult Verify() {
    PostState(UpgradeState::Verify);
    SendLogLine(window_, kLogColorDefault, "Checking CRC32...");
    if (const DeviceResult r =
            VerifyImage(*target_, context_.image.transferCrc, context_.image.targetCrc);
        r != DeviceResult::Ok) {
      SendLogLine(window_, kLogColorRed, "CRC32 check failed");
      return End(UpdateEnd::VerifyFailed, r);
    }
    context_.state.store(UpgradeState::Finish);
    return PassResult::Continue;
  }

  PassResult Finish() {
    PostState(UpgradeState::Finish);
    // The image is verified; the device restarts as it obeys, so a missing reply says nothing.
    (void)EndUpdate(*target_);
    SendLogLine(window_, kLogColorDefault,
                "Update completed, please unpair and re-pair the device if bluetooth is "
                "supported");
    End(UpdateEnd::Completed);
    if (startMode_ == HidDeviceMode::RawHid) {
      outcome_.versionAfter = VersionAfterUpdate::Logged;
    } else if (startMode_ == HidDeviceMode::Bootloader || switched_) {
      outcome_.versionAfter = VersionAfterUpdate::ReadOnReturn;
    } else {
      outcome_.versionAfter = VersionAfterUpdate::ReadInPlace;
    }
    PostState(UpgradeState::Finish);
    if (startMode_ == HidDeviceMode::RawHid) {
      context_.clock.SleepFor(kRawHidSettleTime);
      std::string identity;
      std::string newVersion;
      if (QueryDeviceInfo(*target_, identity, newVersion) == DeviceResult::Ok) {
        SendLogLineNoTime(window_, kLogColorBlue, "Device firmware version: %s\r\n",
                          newVersion.c_str());
        outcome_.deviceVersion = newVersion;
      }
    }
    return PassResult::End;
  }

  CUpgradeContext& context_;
  MainWindowLink& window_;
  ThreadMessageQueue* queue_;
  UpdateOutcome outcome_;
  bool ended_ = false;
  HidDeviceEntryPtr target_;
  HidDeviceMode startMode_ = HidDeviceMode::None;
  std::string model_;
  std::string version_;
  DfuInfo dfu_;
  uint8_t blockIndex_ = 1;
  int64_t switchTime_ = 0;
  Clock::TimePoint connectedAt_{};  // the bootloader's arrival, for the questions of state 4
  std::string switchedPort_;        // where the keyboard that was switched sits; empty: unknown
  bool switched_ = false;           // the keyboard was told to switch to its bootloader
  uint32_t deviceCrc_ = 0;
  // Where the next block starts, and how many times the current block has been sent.
  uint32_t writePosition_ = 0;
  uint8_t attemptCounter_ = 0;
};

}  // namespace

void RunUpgrade(CUpgradeContext& context, MainWindowLink& window, ThreadMessageQueue* arrivals,
                const std::function<void(const UpdateOutcome&)>& recordOutcome) {
  UpgradeRun run(context, window, arrivals);
  const UpdateOutcome outcome = run.Run();
  if (recordOutcome)
    recordOutcome(outcome);
  run.CommonEnd();
}

}  // namespace halvane
