#include "cli/interrupt_confirmation.h"

namespace halvane::cli {

InterruptConfirmation::Decision InterruptConfirmation::OnInterrupt(bool transferUnderway,
                                                                   Clock::TimePoint now) {
  if (!transferUnderway)
    return Decision::Stop;
  if (warnedAt_ && now - *warnedAt_ <= kWindow)
    return Decision::Stop;
  warnedAt_ = now;
  return Decision::Warn;
}

}  // namespace halvane::cli
