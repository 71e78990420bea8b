#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/file_fault.h"

namespace halvane {

// The maker's container file ("dfw"). Every byte of the file is stored with its two 4-bit
// halves exchanged. Restored, it reads:
//   "dfw", kind (1), then header entries {type u8, length u8, value}, then the payload.
//   Entry types: 1 model text, 2 version text (8-bit, Windows-1252), 3 transferCrc, 4 targetCrc,
//   5 payloadSize, 6 headerCrc (u32 little-endian each). Type 6 ends the header; its check value
//   covers the restored bytes from offset 0 up to its own type byte. The file ends exactly at
//   the end of the payload.

struct ContainerHeader {
  uint8_t kind = 0;
  std::string model;         // UTF-8
  std::string version;       // UTF-8
  uint32_t transferCrc = 0;  // Crc32 of the payload as stored (nibbles exchanged)
  uint32_t targetCrc = 0;    // passed on to the device untested
  uint32_t payloadSize = 0;
  uint32_t payloadOffset = 0;
};

// Exchanges the 4-bit halves of each byte; applying it twice restores the bytes.
void SwapNibbles(uint8_t* buffer, uint32_t length);

// `buffer` holds a whole container file in its stored form. Walks and tests the header and fills
// `header` (reset first). True when the header is well formed, its check value matches and the
// file ends exactly at the end of the payload. The kind is read, not tested. The buffer is
// restored in place while it is read and is back in its stored form on return, whatever the
// result.
[[nodiscard]] bool ParseContainerHeader(uint8_t* buffer, uint32_t length, ContainerHeader& header);

// LoadContainerFile on a file already in memory (stored form; the buffer is used in place and
// left as it came). On success `payload` holds a copy of the payload in its stored form and
// `payloadSize` its length; on failure `payload` is empty and `payloadSize` untouched.
// `why`, when given, gets the reason of a failure.
[[nodiscard]] bool LoadContainerBuffer(uint8_t* buffer, uint32_t length, ContainerHeader& header,
                                       std::vector<uint8_t>& payload, uint32_t& payloadSize,
                                       FileFault* why = nullptr);

// Reads the container file at `path` (UTF-8) and tests it whole: magic and kind 1, header check
// value, exact length, and the payload's Crc32 against transferCrc. Files of 4 GiB or more are
// refused, as is anything but a regular file (see LoadRawFile). Never writes the file.
[[nodiscard]] bool LoadContainerFile(const std::string& path, ContainerHeader& header,
                                     std::vector<uint8_t>& payload, uint32_t& payloadSize,
                                     FileFault* why = nullptr);

enum class ContainerBuildResult {
  Ok,
  TextTooLong,           // model or version longer than 255 bytes in Windows-1252
  TextNotRepresentable,  // a character Windows-1252 lacks, a zero character or invalid UTF-8
  PayloadTooLarge,       // the file would reach 4 GiB, which no reader accepts
};

// Writes a container file (stored form) for `payload`, the firmware as the device runs it
// (restored form). Kind 1; entries model, version, payloadSize, transferCrc, targetCrc, headerCrc
// in that order. The file reads back through LoadContainerFile with exactly this model and
// version, payloadSize = payload.size(), transferCrc = Crc32 of the stored (exchanged) payload
// and targetCrc = Crc32 of `payload` itself, which is what the bootloader computes over the image
// it has restored. Texts are refused rather than altered, so what was packed is what reads
// back. (The update itself normalises a container's version text: pack "1.2.3", not "1.23", to
// see the same text in the log.) `file` is written only on Ok.
[[nodiscard]] ContainerBuildResult BuildContainerFile(std::string_view model,
                                                      std::string_view version,
                                                      std::span<const uint8_t> payload,
                                                      std::vector<uint8_t>& file);

}  // namespace halvane
