#include "cli/device_path_alias.h"

namespace halvane::cli {

std::string ResolveDevicePathAlias(const std::string& path) {
  // Both prefixes reach the device namespace; "\\.\" is what most documentation shows.
  if (path.starts_with("\\\\.\\") || path.starts_with("//./"))
    return "\\\\?\\" + path.substr(4);
  return {};
}

}  // namespace halvane::cli
