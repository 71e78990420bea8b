#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/clock.h"
#include "firmware/firmware_image.h"
#include "hid/hid_manager.h"
#include "messaging/thread_message_queue.h"
#include "settings/settings.h"

namespace halvane {

class MainWindowLink;

inline constexpr int32_t STATE_IDLE = 0;
inline constexpr int32_t STATE_START = 1;
inline constexpr int32_t STATE_QUERY = 2;
inline constexpr int32_t STATE_WAIT_BOOTLOADER = 3;
inline constexpr int32_t STATE_CHECK_BOOTLOADER = 4;
inline constexpr int32_t STATE_CHECK_DFU = 5;
inline constexpr int32_t STATE_SET_MODE = 6;
inline constexpr int32_t STATE_BEGIN = 7;
inline constexpr int32_t STATE_WRITE = 8;
inline constexpr int32_t STATE_VERIFY = 9;
inline constexpr int32_t STATE_FINISH = 10;

// What the dialog shares with the update worker. Owned by the dialog (or the CLI's main).
class CUpgradeContext {
 public:
  CUpgradeContext(HidBackend& backend, Clock& clock, const DebugSettings& settings);
  ~CUpgradeContext();  // stops and joins a running worker before the manager goes
  CUpgradeContext(const CUpgradeContext&) = delete;
  CUpgradeContext& operator=(const CUpgradeContext&) = delete;

  DebugSettings settings;
  bool& ShowRetryWarning = settings.ShowRetryWarning;
  bool& StopOnRetry = settings.StopOnRetry;
  bool& ShowBootloaderModel = settings.ShowBootloaderModel;
  bool& ShowFirmwareBuildTime = settings.ShowFirmwareBuildTime;

  std::atomic<int32_t> state{STATE_IDLE};
  std::atomic<bool> threadHandle{false};  // a worker exists; cleared by the worker at its end
  std::atomic<bool> running{false};
  std::atomic<MainWindowLink*> progressWindow{nullptr};
  std::atomic<uint32_t> threadId{0};  // of the last worker; kept after it ended
  std::string firmwarePath;           // written by the UI thread only while no worker runs
  FirmwareImage image;                // worker only
  uint32_t runningCrc = 0xFFFFFFFF;   // worker only
  // True once the last run reached its completion line (the transfer was verified and ended);
  // cleared when a run starts. Front ends use it for their exit status.
  std::atomic<bool> lastRunCompleted{false};
  Clock& clock;
  CHidManager hidManager;

  // Posts to the worker thread with id `id`; false when that thread has ended (or never was).
  bool PostThreadMessage(uint32_t id, uint32_t message, uint64_t wParam, int64_t lParam);

  // Worker plumbing (used by StartUpgradeWorker/StopUpgradeWorker and the worker itself).
  std::shared_ptr<ThreadMessageQueue> WorkerQueue() const;
  void SetWorkerQueue(std::shared_ptr<ThreadMessageQueue> queue);
  std::thread workerThread;  // UI thread only

 private:
  mutable std::mutex queueMutex_;
  std::shared_ptr<ThreadMessageQueue> workerQueue_;
};

// The process-wide values of the running update.
extern std::atomic<uint32_t> g_writePosition;
extern std::atomic<uint8_t> g_blockLength;
extern std::atomic<uint8_t> g_attemptCounter;

}  // namespace halvane
