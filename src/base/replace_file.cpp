/*
 * Keeps one process-wide step hook that relaxed atomic stores and loads let any thread install or
 * reach.
 */
#include "base/replace_file.h"

#include <atomic>

namespace halvane {
namespace {

std::atomic<ReplaceStepHook> g_stepHook{nullptr};

}  // namespace

void SetReplaceStepHookForTesting(ReplaceStepHook hook) {
  g_stepHook.store(hook, std::memory_order_relaxed);
}

void ReachedReplaceStep(ReplaceStep step) {
  if (const ReplaceStepHook hook = g_stepHook.load(std::memory_order_relaxed))
    hook(step);
}

}  // namespace halvane
