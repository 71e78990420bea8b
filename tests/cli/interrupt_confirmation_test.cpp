#include "cli/interrupt_confirmation.h"

#include <gtest/gtest.h>

namespace halvane::cli {
namespace {

using Decision = InterruptConfirmation::Decision;
using std::chrono::milliseconds;

struct InterruptRow {
  const char* name;
  bool firstDuringTransfer;
  milliseconds secondAfter;
  bool secondDuringTransfer;
  Decision first;
  Decision second;
};

TEST(InterruptConfirmation, OnlyASecondInterruptSoonAfterStopsATransfer) {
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
  EXPECT_EQ(confirmation.OnInterrupt(true, start + milliseconds(6000)), Decision::Warn);
  EXPECT_EQ(confirmation.OnInterrupt(true, start + milliseconds(10000)), Decision::Stop);
}

}  // namespace
}  // namespace halvane::cli
