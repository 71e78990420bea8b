/*
 * Decides what a batch of counted signals means for a running update. Weight ranks the decisions
 * so that OnSignals keeps the weightiest: Stop over Warn over FinishFirst over None.
 */
#include "cli/interrupt_confirmation.h"

#include <algorithm>

namespace halvane::cli {
namespace {

int Weight(InterruptConfirmation::Decision decision) {
  using Decision = InterruptConfirmation::Decision;
  switch (decision) {
    case Decision::Stop:
      return 3;
    case Decision::Warn:
      return 2;
    case Decision::FinishFirst:
      return 1;
    case Decision::None:
      break;
  }
  return 0;
}

}  // namespace

InterruptConfirmation::Decision InterruptConfirmation::OnInterrupt(bool transferUnderway,
                                                                   Clock::TimePoint now) {
  // warnedAt_ persists between calls, so a Ctrl-C no more than kWindow after the warning stops. A
  // later one warns again and restarts the window.
  if (!transferUnderway)
    return Decision::Stop;
  if (warnedAt_ && now - *warnedAt_ <= kWindow)
    return Decision::Stop;
  warnedAt_ = now;
  return Decision::Warn;
}

InterruptConfirmation::Decision InterruptConfirmation::OnSignals(const Interrupts& signals,
                                                                 bool transferUnderway,
                                                                 Clock::TimePoint now) {
  Decision decision = Decision::None;
  auto weigh = [&decision](Decision next) {
    if (Weight(next) > Weight(decision))
      decision = next;
  };
  if (signals.terminations != 0) {
    endRequested_ = true;
    weigh(transferUnderway ? Decision::FinishFirst : Decision::Stop);
  }
  // Each interrupt goes through OnInterrupt in turn. So two counted together during a transfer
  // give Warn and then Stop, and the batch's result is Stop.
  for (unsigned i = 0; i < signals.interrupts; ++i)
    weigh(OnInterrupt(transferUnderway, now));
  return decision;
}

}  // namespace halvane::cli
