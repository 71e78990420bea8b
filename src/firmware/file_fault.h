#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/file_contents.h"

namespace halvane {

// Why a firmware file gave no image, or no model, told apart well enough for the user to act
// on it: each reader says it with its result, from what it read. The update's own lines stay as
// they are; this adds the reason after them.
struct FileFault {
  enum class Kind : uint8_t {
    None,
    NotFound,
    IsDirectory,
    NotRegularFile,  // a pipe, a socket or a device: firmware is only read from files
    Empty,
    Unreadable,          // it exists but could not be read (permissions, I/O)
    TooLarge,            // 4 GiB or more
    NotContainer,        // a .dfw whose first bytes are not a container's
    CutShort,            // `position`: the file's length, where more was expected
    LongerThanHeader,    // a container with bytes after the payload its header announces
    HeaderCheckFailed,   // a container header's check value does not match
    PayloadCheckFailed,  // a container payload's check value does not match
    NotIntelHex,         // `position`: the line of the first damaged record that would be
                         // used or, in a file without records, the first line of other text
                         // (0: none); lines end at LF, CR LF or a lone CR
    NoSectionInfo,       // a HEX image without the section table the devices need
    UnknownNvmType,      // `position`: the NVM type the section table names
    HexDataPastSize,     // data records write past the image that would be sent
    HexRecordsAfterEnd,  // records follow a Ctrl-Z
    NoIdentityBlock,     // a HEX or raw image without a model
    TextNotFirmware,     // a raw image that is plain text (notes, a HEX file renamed)
  };

  Kind kind = Kind::None;
  uint64_t position = 0;

  friend bool operator==(const FileFault&, const FileFault&) = default;
};

// Why reading the file at `path` (UTF-8) as a whole failed, for the readers of each format.
[[nodiscard]] FileFault FaultOfFileRead(const std::string& path, FileReadResult result);

// Whether `bytes` are text (printable characters, tabs and line ends, UTF-8 or Windows-1252),
// which no firmware image is: firmware has zero bytes and control bytes everywhere.
[[nodiscard]] bool LooksLikeText(std::span<const uint8_t> bytes);

// "<path>: <reason>", one line for the log.
[[nodiscard]] std::string FileFaultLine(const std::string& path, const FileFault& fault);

}  // namespace halvane
