#pragma once

#include <string>

#include "firmware/firmware_image.h"

namespace halvane {

// How reading a firmware file for an update ended. The HEX reader tells its failures apart;
// every other failure (a file missing, unreadable, too large, not a container) is Unusable.
enum class UpdateImageRead : uint8_t {
  Ok,
  Unusable,
  HexUnsupportedNvmType,
  HexReadFailed,
  HexNoSectionInfo,
  HexDataPastSize,       // a whole image cannot be sent (see HexLoadResult)
  HexRecordsAfterCtrlZ,  // where the file ends is in doubt
};

// Loads the file at `path` (container, Intel HEX or raw, chosen by its last three characters
// without regard to case) into `image`, sets its check values and update mode, and gives the
// file's model and version (UTF-8; both empty unless the file names them). On Ok, `image` holds
// at least `image.size` bytes; on anything else it holds no data. Any thread.
[[nodiscard]] UpdateImageRead ReadUpdateImage(const std::string& path, FirmwareImage& image,
                                              std::string& model, std::string& version);

// Container versions: leading zeros go (a zero before the full stop stays); a text with exactly
// one full stop gets a second one two characters after it ("1.23" -> "1.2.3").
void NormalizeVersion(std::string& version);

}  // namespace halvane
