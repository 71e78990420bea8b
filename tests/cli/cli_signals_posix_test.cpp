// halvane-flash update and what happens around it: its reader going away, its terminal hanging
// up, the system asking it to end, a user pressing Ctrl-C twice faster than it can answer.

#include <signal.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "firmware_fixtures.h"
#include "flash_process.h"

namespace halvane::test {
namespace {

const std::string kWriting = "Writing data...";
const std::string kCompleted =
    "Update completed, please unpair and re-pair the device if bluetooth is supported";

class SignalTest : public ::testing::Test {
 protected:
  // A container for the emulated keyboard; slow reports keep its transfer going for a while.
  std::vector<std::string> UpdateArgs(size_t bodySize, int latencyMs) {
    const std::string path = dir_.File("fw.dfw");
    WriteFile(path,
              ContainerFile("HV-K75", "1.0.3", ImageWithIdentity("HV-K75", "1.0.3", bodySize)));
    return {"--simulate=mode=rawhid,latency-ms=" + std::to_string(latencyMs), "update", path};
  }
  FlashRun Run(std::vector<std::string> args, const std::vector<FlashStep>& steps) {
    return RunFlashSteps(args, dir_.Path(), steps);
  }
  TempDir dir_;
};

// `| head` or a JSON reader that exits: the update goes on to its end and says so in its status.
TEST_F(SignalTest, AReaderThatGoesAwayDoesNotEndTheUpdate) {
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    std::vector<std::string> args = UpdateArgs(800, 10);
    if (json)
      args.insert(args.begin() + 2, "--json");
    const FlashRun run = Run(args, {{FlashStep::Stream::Out, kWriting, 0}});
    EXPECT_EQ(run.status, 0) << run.err;
  }
}

// No one is there to answer a warning: the transfer finishes, then the tool ends.
TEST_F(SignalTest, AHangUpOrARequestToEndLetsTheTransferFinish) {
  const struct {
    const char* name;
    int signal;
    int count;
  } rows[] = {{"SIGHUP", SIGHUP, 1}, {"SIGTERM twice", SIGTERM, 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const FlashRun run =
        Run(UpdateArgs(800, 10), {{FlashStep::Stream::Out, kWriting, row.signal, row.count}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(kCompleted), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("the update finishes first"), std::string::npos) << run.err;
  }
}

// A press while the tool is stopping the update (it waits for the device's answer to the
// report in flight, slow here) is counted like the others, never the default action that ends
// the process before the stop is done.
TEST_F(SignalTest, CtrlCDuringTheStopDoesNotEndTheProcess) {
  const FlashRun run =
      Run(UpdateArgs(800, 80), {{FlashStep::Stream::Out, kWriting, SIGINT},
                                {FlashStep::Stream::Err, "press Ctrl-C again", SIGINT},
                                {FlashStep::Stream::Err, "stopping the update", SIGINT}});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("update stopped"), std::string::npos) << run.err;
}

// The stop comes after the device has taken the whole image (a raw-HID keyboard waits a second
// before it is asked for its new version): the update has completed, and the tool says that.
TEST_F(SignalTest, AStopAfterTheLastStepReportsTheCompletedUpdate) {
  const FlashRun run =
      Run(UpdateArgs(200, 0), {{FlashStep::Stream::Out, kCompleted, SIGINT},
                               {FlashStep::Stream::Err, "press Ctrl-C again", SIGINT}});
  EXPECT_NE(run.err.find("stopping the update"), std::string::npos) << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("update stopped"), std::string::npos) << run.err;
}

// update --all: the first Ctrl-C while any keyboard is being written warns and every update
// goes on; a second stops them all, and each keyboard left half-written is named with what to
// do. A keyboard that had not reached its bootloader is not.
TEST_F(SignalTest, CtrlCDuringUpdateAllWarnsFirstThenStopsEveryKeyboard) {
  const std::string path = dir_.File("fw.dfw");
  WriteFile(path, ContainerFile("HV-K75", "1.0.3", ImageWithIdentity("HV-K75", "1.0.3", 800)));
  const std::vector<std::string> args = {"--simulate=count=2,latency-ms=10", "update", "--all",
                                         path};

  const FlashRun warned = Run(args, {{FlashStep::Stream::Out, kWriting, SIGINT}});
  EXPECT_EQ(warned.status, 0) << warned.err;
  EXPECT_NE(warned.err.find("press Ctrl-C again within 5 seconds to stop them all"),
            std::string::npos)
      << warned.err;
  EXPECT_NE(warned.out.find("Summary: 2 of 2 keyboards updated"), std::string::npos) << warned.out;

  const FlashRun stopped = Run(args, {{FlashStep::Stream::Out, kWriting, SIGINT},
                                      {FlashStep::Stream::Err, "press Ctrl-C again", SIGINT}});
  EXPECT_EQ(stopped.status, 1) << stopped.err;
  EXPECT_NE(stopped.err.find("stopping every update"), std::string::npos) << stopped.err;
  for (const std::string port : {"1", "2"}) {
    EXPECT_NE(stopped.err.find("halvane-flash: [" + port +
                               "] Halvane HV-K75 Keyboard: its firmware is half-written and it "
                               "is waiting in its bootloader; run the same update again to "
                               "finish it"),
              std::string::npos)
        << stopped.err;
  }
  EXPECT_EQ(stopped.out.find(kCompleted), std::string::npos) << stopped.out;
}

}  // namespace
}  // namespace halvane::test
