/*
 * Table-driven tests of InterruptConfirmation's decisions. A single Ctrl-C during a transfer only
 * warns; a second one stops the run if it comes within the window, or once the transfer has ended.
 * Hang-up and termination signals set an end request and let the transfer finish first. Every row
 * starts from a new object.
 */
#include "cli/interrupt_confirmation.h"

#include <gtest/gtest.h>

namespace halvane::cli {
namespace {

using Decision = InterruptConfirmation::Decision;
using std::chrono::milliseconds;

// One row holds the first interrupt's transfer state, the delay and transfer state of the second,
// and the decision expected for each.
struct InterruptRow {
  const char* name;
  bool firstDuringTransfer;
  milliseconds secondAfter;
  bool secondDuringTransfer;
  Decision first;
  Decision second;
};

TEST(InterruptConfirmation, OnlyASecondInterruptSoonAfterStopsATransfer) {
  // These rows put the window's edge between 5000 ms, which still stops, and 5001 ms, which warns
  // again.
  const InterruptRow rows[] = {
      {"before the transfer", false, milliseconds(100), false, Decision::Stop, Decision::Stop},
      {"second within the window", true, milliseconds(5000), true, Decision::Warn, Decision::Stop},
      {"second too late warns again", true, milliseconds(5001), true, Decision::Warn,
       Decision::Warn},
      {"transfer ended meanwhile", true, milliseconds(9000), false, Decision::Warn, Decision::Stop},
  };
  for (const InterruptRow& row : rows) {
    SCOPED_TRACE(row.name);
    InterruptConfirmation confirmation;
    const Clock::TimePoint start{milliseconds(1'000'000)};
    EXPECT_EQ(confirmation.OnInterrupt(row.firstDuringTransfer, start), row.first);
    EXPECT_EQ(confirmation.OnInterrupt(row.secondDuringTransfer, start + row.secondAfter),
              row.second);
  }
}

TEST(InterruptConfirmation, AThirdInterruptCountsFromTheLastWarning) {
  InterruptConfirmation confirmation;
  const Clock::TimePoint start{milliseconds(0)};
  EXPECT_EQ(confirmation.OnInterrupt(true, start), Decision::Warn);
  // At 6000 ms the window has passed, so this warns again. The interrupt at 10000 ms then stops,
  // because it comes 4000 ms after this second warning, not after the first.
  EXPECT_EQ(confirmation.OnInterrupt(true, start + milliseconds(6000)), Decision::Warn);
  EXPECT_EQ(confirmation.OnInterrupt(true, start + milliseconds(10000)), Decision::Stop);
}

// Signals counted together, as the main loop takes them.
TEST(InterruptConfirmation, WeighsTheSignalsThatCameTogether) {
  const struct {
    const char* name;
    Interrupts signals;
    bool transferUnderway;
    Decision decision;
    bool endRequested;
  } rows[] = {
      {"nothing", {0, 0}, true, Decision::None, false},
      {"one Ctrl-C", {1, 0}, true, Decision::Warn, false},
      {"two Ctrl-C before the loop looked", {2, 0}, true, Decision::Stop, false},
      {"a hang-up during the transfer", {0, 1}, true, Decision::FinishFirst, true},
      {"SIGTERM twice during the transfer", {0, 2}, true, Decision::FinishFirst, true},
      {"a hang-up and a Ctrl-C", {1, 1}, true, Decision::Warn, true},
      {"a hang-up before the transfer", {0, 1}, false, Decision::Stop, true},
  };
  // Each row pairs a Ctrl-C count with a count of hang-up or termination signals. With no Ctrl-C,
  // a hang-up during a transfer gives FinishFirst, while one before the transfer stops at once.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    InterruptConfirmation confirmation;
    EXPECT_EQ(confirmation.OnSignals(row.signals, row.transferUnderway, Clock::TimePoint{}),
              row.decision);
    // In these rows EndRequested is true exactly when the second count is nonzero, even when a
    // Ctrl-C decides the result.
    EXPECT_EQ(confirmation.EndRequested(), row.endRequested);
  }
}

}  // namespace
}  // namespace halvane::cli
