#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "firmware_bytes.h"
#include "temp_dir.h"

namespace halvane::test {

// A firmware image with an identity block ("DVFWID", model, version) after a few bytes of code
// and followed by `bodySize` more bytes.
[[nodiscard]] Bytes ImageWithIdentity(const std::string& model, const std::string& version,
                                      size_t bodySize);

// A container file built field by field: stored (nibble-exchanged) form, header check value,
// transferCrc over the stored payload, targetCrc over `firmware`, the payload as the device runs
// it.
enum class PayloadCrc { Right, Wrong };
[[nodiscard]] Bytes ContainerFile(const std::string& model, const std::string& version,
                                  const Bytes& firmware, PayloadCrc payloadCrc = PayloadCrc::Right);

// An image that starts with section information naming `nvmType`.
[[nodiscard]] Bytes HexImage(uint32_t nvmType, const Bytes& rest);
// Intel HEX text of `image` at address 0: data records of 16 bytes, then End of File. With
// `badChecksumRecord` >= 0 that data record's checksum is wrong.
[[nodiscard]] std::string HexText(const Bytes& image, int badChecksumRecord = -1);

}  // namespace halvane::test
