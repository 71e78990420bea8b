// Eight emulated keyboards at 1 ms per report updated at once, against one keyboard alone: the
// updates spend nearly all their time waiting for replies, so eight should take about as long
// as one. Prints key=value lines for run.sh: the wall-clock time of each and the host's CPU time
// (user + system, every thread of the process) for the eight.
//
//   halvane_bench_several FIRMWARE.hex [KEYBOARDS]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/trace.h"
#include "bench_firmware.h"
#include "hid/sim/simulated_bus.h"
#include "update_session.h"

namespace halvane::bench {
namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timing {
  double wallSeconds = 0;
  double cpuSeconds = 0;
  size_t completed = 0;
};

Timing UpdateAtOnce(const std::string& path, size_t keyboards) {
  Clock& clock = SystemClock::Instance();
  SimulatedBus bus(clock);
  for (size_t i = 0; i < keyboards; ++i) {
    SimKeyboardConfig config;
    config.model = kBenchModel;
    config.faults.reportLatency = Clock::Duration(1);
    (void)bus.AddKeyboard(config);
  }
  Timing timing;
  const double cpuBefore = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  for (const UpdateSessionResult& result : RunUpdateSessions(bus, clock, path))
    timing.completed += result.completed ? 1 : 0;
  timing.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  timing.cpuSeconds = CpuSeconds() - cpuBefore;
  return timing;
}

}  // namespace
}  // namespace halvane::bench

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FIRMWARE.hex [KEYBOARDS]\n", argv[0]);
    return 2;
  }
  // The worker's trace texts would mix into the figures on standard output.
  halvane::SetTraceEnabled(false);
  const std::string path = argv[1];
  const size_t keyboards = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 8;
  using halvane::bench::UpdateAtOnce;
  const auto one = UpdateAtOnce(path, 1);
  const auto several = UpdateAtOnce(path, keyboards);
  std::printf("keyboards=%zu\n", keyboards);
  std::printf("one_s=%.3f\none_cpu_s=%.3f\none_completed=%zu\n", one.wallSeconds, one.cpuSeconds,
              one.completed);
  std::printf("several_s=%.3f\nseveral_cpu_s=%.3f\nseveral_completed=%zu\n", several.wallSeconds,
              several.cpuSeconds, several.completed);
  return one.completed == 1 && several.completed == keyboards ? 0 : 1;
}
