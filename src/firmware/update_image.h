#pragma once

#include <string>

#include "firmware/file_fault.h"
#include "firmware/firmware_image.h"
#include "firmware/hex_file.h"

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
// What ReadUpdateImage tells besides its result.
struct UpdateImageReport {
  FileFault fault;           // why the file gave no image; kind None on Ok
  HexOutsideWindow outside;  // a HEX file's data beyond the image, which is not sent
};
// `report`, when given, is filled.
[[nodiscard]] UpdateImageRead ReadUpdateImage(const std::string& path, FirmwareImage& image,
                                              std::string& model, std::string& version,
                                              UpdateImageReport* report = nullptr);

// One line for the log and the command line about `outside` (which holds bytes): how many bytes
// at which of the file's addresses are not sent.
[[nodiscard]] std::string OutsideWindowLine(const HexOutsideWindow& outside);
// The ranges alone, "0x00020000-0x0002000F, ...".
[[nodiscard]] std::string OutsideWindowRanges(const HexOutsideWindow& outside);

// Container versions: leading zeros go (a zero before the full stop stays); a text with exactly
// one full stop gets a second one two characters after it ("1.23" -> "1.2.3").
void NormalizeVersion(std::string& version);

}  // namespace halvane
