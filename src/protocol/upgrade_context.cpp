#include "protocol/upgrade_context.h"

#include "protocol/upgrade_worker.h"

namespace halvane {

std::atomic<uint32_t> g_writePosition{0};
std::atomic<uint8_t> g_blockLength{0};
std::atomic<uint8_t> g_attemptCounter{0};

CUpgradeContext::CUpgradeContext(HidBackend& backend, Clock& clock_, const DebugSettings& s)
    : settings(s), clock(clock_), hidManager(backend) {}

CUpgradeContext::~CUpgradeContext() {
  // The worker uses this context and its HID manager until its very end.
  StopUpgradeWorker(*this);
}

bool CUpgradeContext::PostThreadMessage(uint32_t id, uint32_t message, uint64_t wParam,
                                        int64_t lParam) {
  std::lock_guard lock(queueMutex_);
  // An id that is not the current worker's belongs to a thread that has ended: its queue went
  // with it.
  if (id == 0 || id != threadId.load() || !workerQueue_)
    return false;
  return workerQueue_->Post(message, wParam, lParam);
}

std::shared_ptr<ThreadMessageQueue> CUpgradeContext::WorkerQueue() const {
  std::lock_guard lock(queueMutex_);
  return workerQueue_;
}

void CUpgradeContext::SetWorkerQueue(std::shared_ptr<ThreadMessageQueue> queue) {
  std::lock_guard lock(queueMutex_);
  workerQueue_ = std::move(queue);
}

}  // namespace halvane
