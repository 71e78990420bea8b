/*
 * Repeats an open attempt while it is denied access, sleeping on the clock between tries, until
 * the policy's window has passed.
 */
#include "hid/linux/access_retry.h"

#include <algorithm>

namespace halvane {

OpenFailure OpenWithAccessRetry(const std::function<OpenFailure()>& attempt, Clock& clock,
                                const AccessRetryPolicy& policy, RetryDenied retry) {
  const Clock::TimePoint deadline = clock.Now() + policy.window;
  // A zero step becomes one tick, so each retry still sleeps.
  const Clock::Duration step = std::max(policy.step, Clock::Duration(1));
  for (;;) {
    const OpenFailure outcome = attempt();
    if (outcome != OpenFailure::AccessDenied || retry == RetryDenied::No)
      return outcome;
    const Clock::TimePoint now = clock.Now();
    if (now >= deadline)
      return outcome;
    clock.SleepFor(std::min(step, deadline - now));
  }
}

}  // namespace halvane
