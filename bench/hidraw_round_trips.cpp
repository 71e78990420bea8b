// halvane_bench_hidraw PATH: the floor of an update on a kernel's HID stack. Sends the
// transactions of a whole transfer of the 128 KiB benchmark image -- frame, write, read, and
// nothing else -- to the bootloader at the hidraw node PATH (protocol minor version 0), and
// prints how long they took. The kernel tests set it beside a real update of the same image
// through the same node.

#include <chrono>
#include <cstdio>
#include <memory>

#include "bench_firmware.h"
#include "hid/linux/linux_hid_backend.h"
#include "minimal_update_loop.h"

int main(int argc, char** argv) {
  using namespace halvane;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s /dev/hidrawN\n", argv[0]);
    return 2;
  }
  LinuxHidBackend backend;
  const std::shared_ptr<HidConnection> connection = backend.Open(argv[1]);
  if (!connection) {
    std::fprintf(stderr, "%s: cannot open %s\n", argv[0], argv[1]);
    return 1;
  }
  const std::vector<uint8_t> image = bench::MakeBenchImage();
  const auto start = std::chrono::steady_clock::now();
  const bench::MinimalUpdateResult result = bench::RunMinimalTransfer(connection, image);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  std::printf("bare loop: %u blocks of %zu bytes, %s, %lld ms\n", result.blocks, image.size(),
              result.ok ? "verified" : "NOT verified", static_cast<long long>(took.count()));
  return result.ok ? 0 : 1;
}
