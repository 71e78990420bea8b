#include "protocol/update_session.h"

#include <atomic>
#include <system_error>

#include "messaging/main_window_link.h"
#include "messaging/thread_message_queue.h"
#include "messaging/window_messages.h"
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
  if (shutDown_)
    return StartResult::NoThread;
  // A worker whose outcome is recorded is in its short common end; joining it is bounded.
  if (run_ && !run_->Recorded())
    return StartResult::Busy;
  Join();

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
}

void UpdateSession::OnDeviceRemoved(const HidDeviceEntryPtr& entry) {
  if (frontEnd_ != nullptr)
    frontEnd_->OnDeviceRemoved(entry);
}

void UpdateSession::OnDeviceDenied(const std::string& path) {
  if (frontEnd_ != nullptr)
    frontEnd_->OnDeviceDenied(path);
}

}  // namespace halvane
