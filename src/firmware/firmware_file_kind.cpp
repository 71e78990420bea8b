#include "firmware/firmware_file_kind.h"

namespace halvane {
namespace {

bool EndsWithIgnoringCase(std::string_view path, std::string_view lowerSuffix) {
  if (path.size() < lowerSuffix.size())
    return false;
  const std::string_view tail = path.substr(path.size() - lowerSuffix.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerSuffix[i])
      return false;
  }
  return true;
}

}  // namespace

FirmwareFileKind FirmwareFileKindOf(std::string_view path) {
  // The path is UTF-8: three ASCII letters at its end are its last three characters.
  if (EndsWithIgnoringCase(path, "dfw"))
    return FirmwareFileKind::Container;
  if (EndsWithIgnoringCase(path, "hex"))
    return FirmwareFileKind::IntelHex;
  return FirmwareFileKind::Raw;
}

}  // namespace halvane
