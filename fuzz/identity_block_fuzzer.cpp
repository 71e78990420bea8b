// The identity block inside HEX and raw images.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "firmware/identity_block.h"

using namespace halvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x1000000)
    return 0;
  std::unique_ptr<uint8_t[]> image(new uint8_t[size]);
  if (size != 0)
    std::memcpy(image.get(), data, size);
  std::string model;
  std::string version;
  ReadIdentityBlock(image.get(), static_cast<uint32_t>(size), model, version);
  // A shorter searched size over the same buffer must stay inside that size too.
  if (size != 0)
    ReadIdentityBlock(image.get(), static_cast<uint32_t>(size / 2), model, version);
  return 0;
}
