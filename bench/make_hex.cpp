// Writes the benchmark firmware as Intel HEX: halvane_bench_make_hex OUT.hex [NVM-TYPE]

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_firmware.h"

int main(int argc, char** argv) {
  using namespace halvane::bench;
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s OUT.hex [NVM-TYPE]\n", argv[0]);
    return 2;
  }
  // Base 0 accepts decimal, 0x-prefixed hex or 0-prefixed octal, so "0x3000" and "12288" are the
  // same type; text that does not parse gives 0.
  const uint32_t nvmType =
      argc == 3 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0)) : kBenchNvmType;
  // This covers both a file that cannot be opened and a failed write or flush.
  if (!WriteTextFile(argv[1], ToIntelHex(MakeBenchImage(nvmType)))) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
