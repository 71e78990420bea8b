// Container files: the reader on arbitrary bytes, and the writer's output read back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/code_page.h"
#include "firmware/container.h"
#include "firmware/crc32.h"

using namespace halvane;

namespace {

void ReadArbitraryBytes(const uint8_t* data, uint32_t size) {
  std::unique_ptr<uint8_t[]> file(new uint8_t[size]);
  if (size != 0)
    std::memcpy(file.get(), data, size);

  ContainerHeader header;
  if (ParseContainerHeader(file.get(), size, header) &&
      static_cast<uint64_t>(header.payloadOffset) + header.payloadSize != size) {
    std::abort();
  }
  std::vector<uint8_t> payload;
  uint32_t payloadSize = 0;
  // What the user is told comes with the result: a reason for every refusal, and one that says
  // where for a file cut short.
  FileFault why;
  const bool loaded = LoadContainerBuffer(file.get(), size, header, payload, payloadSize, &why);
  if (loaded == (why.kind != FileFault::Kind::None))
    std::abort();
  if (why.kind == FileFault::Kind::CutShort && why.position != size)
    std::abort();
  if (FileFaultLine("fw.dfw", why).empty())
    std::abort();
  if (size != 0 && std::memcmp(file.get(), data, size) != 0)
    std::abort();  // left as stored
  if (loaded) {
    if (payloadSize != payload.size() || header.payloadOffset + payloadSize != size)
      std::abort();
    if (payloadSize != 0 &&
        std::memcmp(payload.data(), data + header.payloadOffset, payloadSize) != 0) {
      std::abort();
    }
  } else if (!payload.empty()) {
    std::abort();
  }
}

// First byte: model length, second: version length (both as Windows-1252 bytes), rest payload.
void PackAndReadBack(const uint8_t* data, uint32_t size) {
  if (size < 2)
    return;
  const uint32_t modelLength = std::min<uint32_t>(data[0], size - 2);
  const uint32_t versionLength = std::min<uint32_t>(data[1], size - 2 - modelLength);
  const uint8_t* model = data + 2;
  const uint8_t* version = model + modelLength;
  const uint8_t* payload = version + versionLength;
  const uint32_t payloadLength = size - 2 - modelLength - versionLength;
  const std::string modelText = AnsiToUtf8({model, modelLength});
  const std::string versionText = AnsiToUtf8({version, versionLength});

  std::vector<uint8_t> file;
  if (BuildContainerFile(modelText, versionText, {payload, payloadLength}, file) !=
      ContainerBuildResult::Ok) {
    std::abort();
  }
  std::unique_ptr<uint8_t[]> exact(new uint8_t[file.size()]);
  std::memcpy(exact.get(), file.data(), file.size());
  ContainerHeader header;
  std::vector<uint8_t> stored;
  uint32_t storedSize = 0;
  if (!LoadContainerBuffer(exact.get(), static_cast<uint32_t>(file.size()), header, stored,
                           storedSize) ||
      header.model != modelText || header.version != versionText || storedSize != payloadLength ||
      header.targetCrc != Crc32(payload, payloadLength)) {
    std::abort();
  }
  SwapNibbles(stored.data(), storedSize);
  if (payloadLength != 0 && std::memcmp(stored.data(), payload, payloadLength) != 0)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x100000)
    return 0;  // nothing new to find in long payloads
  ReadArbitraryBytes(data, static_cast<uint32_t>(size));
  PackAndReadBack(data, static_cast<uint32_t>(size));
  return 0;
}
