#include "firmware/firmware_file_kind.h"

#include "base/ascii_case.h"

namespace halvane {
FirmwareFileKind FirmwareFileKindOf(std::string_view path) {
  // The path is UTF-8: three ASCII letters at its end are its last three characters.
  if (EndsWithIgnoringAsciiCase(path, "dfw"))
    return FirmwareFileKind::Container;
  if (EndsWithIgnoringAsciiCase(path, "hex"))
    return FirmwareFileKind::IntelHex;
  return FirmwareFileKind::Raw;
}

}  // namespace halvane
