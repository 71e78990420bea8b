#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "hid/hid_device_observer.h"
#include "protocol/update_outcome.h"
#include "protocol/upgrade_context.h"

namespace halvane {

class MainWindowLink;
class ThreadMessageQueue;

// The life of an update, in the one place every front end uses: its start, the arrivals its
// worker waits for, its stop and its outcome. One worker at a time.
//
// Threads: everything here is called on the UI thread, the thread that also pumps `window`
// (the worker posts its states and sends its lines and progress there). The worker itself runs
// RunUpgrade and records its outcome before its common end posts WM_UPGRADE_STATE 0, so a front
// end that handles that message can already read Outcome().
//
// As the HID manager's observer it tells the front end's observer first, then hands an arrival
// to the worker, which looks for its bootloader among the arrivals while it waits.
class UpdateSession final : public HidDeviceObserver {
 public:
  enum class StartResult {
    Started,
    Busy,      // a worker is still running; nothing was done
    NoThread,  // the thread could not be created; the request was undone (idle state posted)
  };

  // Creates the worker's thread for `body`; false when it cannot.
  using ThreadStarter = std::function<bool(std::thread& thread, std::function<void()> body)>;

  // `frontEnd` (may be null) hears of arrivals and removals before the worker does.
  UpdateSession(CUpgradeContext& context, MainWindowLink& window,
                HidDeviceObserver* frontEnd = nullptr);
  ~UpdateSession() override;  // Shutdown()
  UpdateSession(const UpdateSession&) = delete;
  UpdateSession& operator=(const UpdateSession&) = delete;

  // The Update request once its path is known: stores the path, sets running and the start
  // state and posts WM_UPGRADE_STATE 1, all before the worker exists (a worker whose file fails
  // at once posts its idle message after them, never before), then starts the worker. Busy
  // while the last worker has not recorded its outcome; one that has is joined first.
  // `device` is the keyboard to update (the dialog gives its selection); the run never looks
  // at the selection again.
  [[nodiscard]] StartResult Start(const std::string& firmwarePath, HidDeviceEntryPtr device);
  // The manager's selected device.
  [[nodiscard]] StartResult Start(const std::string& firmwarePath);

  // A worker has started and its thread has not yet returned (it has posted its idle message
  // once this is false).
  [[nodiscard]] bool Running() const;
  // From Start until the front end has handled the worker's idle message (OnWorkerEnded): the
  // run's ending is still to be shown, even once the worker has cleared `running`.
  [[nodiscard]] bool WorkerEndPending() const { return workerEndPending_; }
  // From the start of the transfer to the end of the update: the device holds a partial image
  // and stopping now leaves it in its bootloader until it is updated again.
  [[nodiscard]] bool TransferUnderway() const;
  // How the last run ended; nullopt before the first and while one runs. Recorded before the
  // worker posts its idle message.
  [[nodiscard]] std::optional<UpdateOutcome> Outcome() const;

  // Joins a worker that has recorded its outcome (it is then in, or past, its short common
  // end). Harmless when there is none; never waits for a worker that is still updating.
  void JoinFinished();

  // The front end's handler of the worker's idle message calls this. It joins the worker and,
  // after a completed update, logs the device's new version the way Get Version does: at once
  // when the device took the update in place or has already come back from its bootloader,
  // otherwise when it arrives, for up to 10 seconds on the context's clock.
  void OnWorkerEnded();
  // Between OnWorkerEnded and the device's return (or the end of the wait): the device list
  // may well be empty meanwhile, since the keyboard is restarting.
  [[nodiscard]] bool AwaitingDevice() const { return returnState_ == ReturnState::Waiting; }
  // The front end's poll: ends a wait whose deadline has passed, with a line saying what to
  // check. True when it has just done so.
  bool CheckDeviceReturn();
  // The firmware version the keyboard reported once the last update had completed (read by the
  // worker, or by the session when the keyboard was back); empty before that, or when it did
  // not answer.
  [[nodiscard]] const std::string& VersionAfterUpdate() const { return versionAfterUpdate_; }

  // The one safe stop, for closing the window or interrupting the tool. In this order: running
  // is cleared (a worker released below sees it at its next pass boundary instead of writing on),
  // the window's link is closed (a worker waiting in a send returns), the worker's queue is
  // closed (a wait for the bootloader ends) and the worker is joined, which is then bounded by
  // one pass. The link stays closed. Idempotent.
  void Shutdown();

  void OnDeviceArrived(const HidDeviceEntryPtr& entry) override;
  void OnDeviceRemoved(const HidDeviceEntryPtr& entry) override;
  void OnDeviceDenied(const std::string& path) override;
  // Arrivals handed to a running worker so far (a worker that has ended takes none), and those
  // of them it has not taken yet.
  [[nodiscard]] size_t ArrivalsForwarded() const { return arrivalsForwarded_; }
  [[nodiscard]] size_t ArrivalsWaiting() const;

  // Replaces how the worker's thread is created (a test stands in for a thread that cannot be).
  void SetThreadStarter(ThreadStarter starter) { startThread_ = std::move(starter); }
  [[nodiscard]] CUpgradeContext& Context() { return context_; }

 private:
  // One worker's queue and result, shared with its thread.
  struct Run;

  void Join();
  // Whether an interface in `port` may be the keyboard this session updates: where either port
  // is unknown, any may (as the worker takes any bootloader then).
  [[nodiscard]] bool InUpdatedPort(const std::string& port) const;
  // Logs the version of `device` as Get Version would, and keeps it.
  void LogVersionOf(const HidDeviceEntryPtr& device);

  enum class ReturnState { None, Waiting };

  CUpgradeContext& context_;
  MainWindowLink& window_;
  HidDeviceObserver* frontEnd_;
  ThreadStarter startThread_;
  std::shared_ptr<Run> run_;  // the current or last worker's; UI thread only
  std::thread thread_;
  size_t arrivalsForwarded_ = 0;
  bool shutDown_ = false;
  // The device the last update started on, and the first interface other than a bootloader
  // that arrived once that update reached its end (the device coming back).
  HidDeviceEntryPtr updatedDevice_;
  HidDeviceEntryPtr returnedDevice_;
  ReturnState returnState_ = ReturnState::None;
  bool workerEndPending_ = false;  // from Start to OnWorkerEnded
  Clock::TimePoint returnDeadline_{};
  std::string versionAfterUpdate_;
};

}  // namespace halvane
