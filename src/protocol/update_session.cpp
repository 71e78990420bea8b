#include "protocol/update_session.h"

#include <atomic>
#include <system_error>

#include "messaging/log_line_record.h"
#include "messaging/log_senders.h"
#include "messaging/main_window_link.h"
#include "messaging/thread_message_queue.h"
#include "messaging/window_messages.h"
#include "protocol/get_version.h"
#include "protocol/upgrade_worker.h"

namespace halvane {

struct UpdateSession::Run {
  explicit Run(Clock& clock) : queue(clock) {}

  void Record(const UpdateOutcome& value) {
    std::lock_guard lock(mutex);
    outcome = value;
  }
  std::optional<UpdateOutcome> Recorded() {
    std::lock_guard lock(mutex);
    return outcome;
  }

  ThreadMessageQueue queue;
  // Set as the worker's thread returns, after the common end has posted the idle message.
  std::atomic<bool> finished{false};
  std::mutex mutex;
  // Set by the worker just before its common end, which is short and never waits for the
  // device or the UI thread (its idle message is posted, not sent): a worker whose outcome is
  // recorded is joined at once.
  std::optional<UpdateOutcome> outcome;
};

namespace {

// How long a device that restarts into its new firmware may take to come back: the bound the
// update gives the same device to switch to its bootloader.
constexpr Clock::Duration kReturnWait{10'000};

bool StartStdThread(std::thread& thread, std::function<void()> body) {
  try {
    thread = std::thread(std::move(body));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace

UpdateSession::UpdateSession(CUpgradeContext& context, MainWindowLink& window,
                             HidDeviceObserver* frontEnd)
    : context_(context), window_(window), frontEnd_(frontEnd), startThread_(StartStdThread) {}

UpdateSession::~UpdateSession() {
  Shutdown();
}

UpdateSession::StartResult UpdateSession::Start(const std::string& firmwarePath) {
  return Start(firmwarePath, context_.hidManager.GetSelectedDevice());
}

UpdateSession::StartResult UpdateSession::Start(const std::string& firmwarePath,
                                                HidDeviceEntryPtr device) {
  if (shutDown_)
    return StartResult::NoThread;
  // A worker whose outcome is recorded is in its short common end; joining it is bounded.
  if (run_ && !run_->Recorded())
    return StartResult::Busy;
  Join();

  updatedDevice_ = device;
  context_.device = std::move(device);
  versionAfterUpdate_.clear();
  returnedDevice_.reset();
  returnState_ = ReturnState::None;
  workerEndPending_ = true;
  context_.firmwarePath = firmwarePath;
  context_.running.store(true);
  context_.state.store(UpgradeState::Start);
  window_.Post(WM_UPGRADE_STATE, StateMessageParam(UpgradeState::Start), 0);

  auto run = std::make_shared<Run>(context_.clock);
  run_ = run;
  const bool started = startThread_(thread_, [this, run] {
    RunUpgrade(context_, window_, &run->queue,
               [&run](const UpdateOutcome& outcome) { run->Record(outcome); });
    run->finished.store(true);
  });
  if (started)
    return StartResult::Started;

  // No worker will ever post the idle message, so the request is undone here; otherwise the
  // controls would stay disabled for good.
  run->queue.Close();
  run->Record(UpdateOutcome{UpdateEnd::NotStarted, UpgradeState::Start, DeviceResult::Ok});
  run->finished.store(true);
  context_.running.store(false);
  context_.state.store(UpgradeState::Idle);
  window_.Post(WM_UPGRADE_STATE, StateMessageParam(UpgradeState::Idle), 0);
  return StartResult::NoThread;
}

bool UpdateSession::Running() const {
  return run_ && !run_->finished.load();
}

bool UpdateSession::TransferUnderway() const {
  if (!Running() || run_->Recorded())
    return false;
  switch (context_.state.load()) {
    case UpgradeState::Begin:
    case UpgradeState::Write:
    case UpgradeState::Verify:
    case UpgradeState::Finish:
      return true;
    default:
      return false;
  }
}

std::optional<UpdateOutcome> UpdateSession::Outcome() const {
  if (!run_)
    return std::nullopt;
  return run_->Recorded();
}

size_t UpdateSession::ArrivalsWaiting() const {
  return run_ ? run_->queue.Size() : 0;
}

void UpdateSession::JoinFinished() {
  if (run_ && run_->Recorded())
    Join();
}

void UpdateSession::OnWorkerEnded() {
  JoinFinished();
  workerEndPending_ = false;
  returnState_ = ReturnState::None;
  const std::optional<UpdateOutcome> outcome = Outcome();
  if (shutDown_ || !outcome || !outcome->Completed())
    return;
  switch (outcome->versionAfter) {
    case VersionAfterUpdate::Logged:
      versionAfterUpdate_ = outcome->deviceVersion;
      return;
    case VersionAfterUpdate::ReadInPlace:
      if (updatedDevice_ && updatedDevice_->Handle())
        LogVersionOf(updatedDevice_);
      return;
    case VersionAfterUpdate::ReadOnReturn:
      if (returnedDevice_ && returnedDevice_->Handle()) {
        LogVersionOf(returnedDevice_);
        return;
      }
      returnState_ = ReturnState::Waiting;
      returnDeadline_ = context_.clock.Now() + kReturnWait;
      return;
  }
}

bool UpdateSession::CheckDeviceReturn() {
  if (returnState_ != ReturnState::Waiting || context_.clock.Now() < returnDeadline_)
    return false;
  returnState_ = ReturnState::None;
  SendLogLine(window_, kLogColorRed,
              "The keyboard has not come back within 10 seconds of its update. Check that it is "
              "connected by a USB cable, then ask for its version again.");
  return true;
}

void UpdateSession::LogVersionOf(const HidDeviceEntryPtr& device) {
  // The version is in the log; whether it could be read does not change the update's result.
  if (const auto reading = RunGetVersion(context_, window_, device))
    versionAfterUpdate_ = reading->version;
}

void UpdateSession::Join() {
  if (thread_.joinable())
    thread_.join();
}

void UpdateSession::Shutdown() {
  if (shutDown_)
    return;
  shutDown_ = true;
  context_.running.store(false);
  window_.Close();
  if (run_)
    run_->queue.Close();
  Join();
}

void UpdateSession::OnDeviceArrived(const HidDeviceEntryPtr& entry) {
  if (frontEnd_ != nullptr)
    frontEnd_->OnDeviceArrived(entry);
  // The entry goes with the message: by the time the worker takes it, another arrival or a
  // removal may have changed the manager's last arrival. A worker that has ended has closed its
  // queue: the post then goes nowhere.
  if (run_ && run_->queue.Post(WM_HID_DEVICE_CHANGED, kDeviceArrival, 0, entry))
    ++arrivalsForwarded_;

  // The device restarts as it obeys the end of the update, so it may come back before the
  // worker's idle message has been handled.
  if (returnedDevice_ || !entry || entry->mode == HidDeviceMode::Bootloader || !run_ ||
      !InUpdatedPort(entry->port))
    return;
  if (returnState_ == ReturnState::Waiting) {
    // One that comes back after its wait has already been given its line.
    if (CheckDeviceReturn())
      return;
    returnState_ = ReturnState::None;
    LogVersionOf(entry);
  } else if (workerEndPending_) {
    const std::optional<UpdateOutcome> outcome = run_->Recorded();
    if (outcome ? outcome->Completed() : context_.state.load() == UpgradeState::Finish)
      returnedDevice_ = entry;
  }
}

bool UpdateSession::InUpdatedPort(const std::string& port) const {
  return !updatedDevice_ || updatedDevice_->port.empty() || port.empty() ||
         port == updatedDevice_->port;
}

void UpdateSession::OnDeviceRemoved(const HidDeviceEntryPtr& entry) {
  if (frontEnd_ != nullptr)
    frontEnd_->OnDeviceRemoved(entry);
}

void UpdateSession::OnDeviceDenied(const std::string& path) {
  if (frontEnd_ != nullptr)
    frontEnd_->OnDeviceDenied(path);
  // While the keyboard is away switching, what appears and may not be opened is its bootloader:
  // the worker ends at once instead of waiting out its deadline.
  // Another keyboard's (several updated at once) is not.
  if (run_ && context_.state.load() == UpgradeState::WaitBootloader &&
      InUpdatedPort(context_.hidManager.Backend().PortOf(path)))
    (void)run_->queue.Post(WM_HID_DEVICE_CHANGED, kDeviceDenied, 0, nullptr);
}

}  // namespace halvane
