// An update of a 128 KiB image through the bootloader on the emulated keyboard, against the
// bare transactions of the same update (the floor). Two links: 1 ms per report each way, where
// the pace of the link should be all that counts, and no latency at all, where what is left is
// the host's own cost per block.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bench_firmware.h"
#include "hid/sim/simulated_bus.h"
#include "messaging/main_window_link.h"
#include "messaging/window_messages.h"
#include "minimal_update_loop.h"
#include "update_session.h"

namespace halvane::bench {
namespace {

std::string g_hexPath;
std::vector<uint8_t> g_image;

SimKeyboardConfig KeyboardWithLatency(int64_t latencyMs) {
  SimKeyboardConfig config;
  config.model = kBenchModel;
  config.faults.reportLatency = Clock::Duration(latencyMs);
  return config;
}

void Floor(benchmark::State& state) {
  Clock& clock = SystemClock::Instance();
  uint32_t blocks = 0;
  for (auto _ : state) {
    SimulatedBus bus(clock);
    const SimulatedBus::KeyboardId keyboard = bus.AddKeyboard(KeyboardWithLatency(state.range(0)));
    const MinimalUpdateResult result = RunMinimalUpdate(bus, keyboard, clock, g_image);
    if (!result.ok) {
      state.SkipWithError("the bare update was not verified");
      return;
    }
    blocks = result.blocks;
  }
  state.counters["blocks"] = blocks;
}

// The floor on a worker thread that hands every block to this thread and waits for it to be
// taken, as the update's progress message once did: about the least such a handoff can cost (a
// mutex and two condition variables, nothing else).
void FloorWithBareHandoff(benchmark::State& state) {
  Clock& clock = SystemClock::Instance();
  for (auto _ : state) {
    SimulatedBus bus(clock);
    const SimulatedBus::KeyboardId keyboard = bus.AddKeyboard(KeyboardWithLatency(state.range(0)));
    std::mutex mutex;
    std::condition_variable taken;    // to this thread: a block is waiting, or the end
    std::condition_variable handled;  // to the worker: its block was taken
    bool pending = false;
    bool done = false;
    MinimalUpdateResult result;
    std::thread worker([&] {
      result = RunMinimalUpdate(bus, keyboard, clock, g_image, [&](uint32_t) {
        {
          std::lock_guard lock(mutex);
          pending = true;
        }
        // Notified outside the lock, so the woken thread does not block on it at once.
        taken.notify_one();
        std::unique_lock lock(mutex);
        handled.wait(lock, [&] { return !pending; });
      });
      {
        std::lock_guard lock(mutex);
        done = true;
      }
      taken.notify_one();
    });
    for (;;) {
      std::unique_lock lock(mutex);
      taken.wait(lock, [&] { return pending || done; });
      if (!pending)
        break;
      pending = false;
      lock.unlock();
      handled.notify_one();
    }
    worker.join();
    if (!result.ok) {
      state.SkipWithError("the bare update was not verified");
      return;
    }
    state.counters["blocks"] = result.blocks;
  }
}

// The floor on a worker thread that sends every block's progress through the main-window link
// to this thread, which pumps the link: the update's handoff as it was before positions were
// posted, with nothing else of it.
void FloorWithLinkSend(benchmark::State& state) {
  class Discard final : public MessageHandler {
   public:
    int64_t HandleMessage(uint32_t, uint64_t, int64_t, std::span<const uint8_t>) override {
      return 0;
    }
  };
  Clock& clock = SystemClock::Instance();
  for (auto _ : state) {
    SimulatedBus bus(clock);
    const SimulatedBus::KeyboardId keyboard = bus.AddKeyboard(KeyboardWithLatency(state.range(0)));
    Discard handler;
    MainWindowLink link(&handler);
    std::atomic<bool> done{false};
    MinimalUpdateResult result;
    std::thread worker([&] {
      result = RunMinimalUpdate(bus, keyboard, clock, g_image, [&](uint32_t offset) {
        (void)link.Send(WM_UPGRADE_PROGRESS, kProgressSetPosition, offset);
      });
      done.store(true);
      link.Post(WM_UPGRADE_STATE, 0, 0);
    });
    while (!done.load())
      link.WaitAndDispatch(std::chrono::milliseconds(10));
    worker.join();
    if (!result.ok) {
      state.SkipWithError("the bare update was not verified");
      return;
    }
    state.counters["blocks"] = result.blocks;
  }
}

void Update(benchmark::State& state) {
  Clock& clock = SystemClock::Instance();
  for (auto _ : state) {
    SimulatedBus bus(clock);
    (void)bus.AddKeyboard(KeyboardWithLatency(state.range(0)));
    const UpdateSessionResult result = RunUpdateSession(bus, clock, g_hexPath);
    if (!result.completed) {
      state.SkipWithError("the update did not complete");
      return;
    }
  }
  state.counters["blocks"] = static_cast<double>((g_image.size() + 15) / 16);
}

struct Registration {
  const char* name;
  void (*function)(benchmark::State&);
  int64_t latencyMs;
  // A whole update per iteration: one on the slow link, a few where one is short.
  benchmark::IterationCount iterations;
};

constexpr Registration kBenchmarks[] = {
    {"pace/floor", Floor, 1, 1},
    {"pace/update", Update, 1, 1},
    {"host/floor", Floor, 0, 3},
    {"host/update", Update, 0, 3},
    {"host/floor+bare_handoff", FloorWithBareHandoff, 0, 3},
    {"host/floor+link_send", FloorWithLinkSend, 0, 3},
};

void Register() {
  // Repetitions, interleaved by run.sh, give the spread.
  for (const Registration& entry : kBenchmarks) {
    benchmark::RegisterBenchmark(entry.name, entry.function)
        ->Arg(entry.latencyMs)
        ->ArgName("latency_ms")
        ->Iterations(entry.iterations)
        ->UseRealTime()
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace
}  // namespace halvane::bench

int main(int argc, char** argv) {
  using namespace halvane::bench;
  char directory[] = "/tmp/halvane-bench-XXXXXX";
  if (mkdtemp(directory) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  g_image = MakeBenchImage();
  g_hexPath = std::string(directory) + "/firmware.hex";
  if (!WriteTextFile(g_hexPath, ToIntelHex(g_image))) {
    std::fprintf(stderr, "cannot write %s\n", g_hexPath.c_str());
    return 1;
  }

  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  unlink(g_hexPath.c_str());
  rmdir(directory);
  return 0;
}
