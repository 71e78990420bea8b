/*
 * Returns realpath's canonical node for a device path, or empty when realpath fails, as for a
 * missing path.
 */
#include <climits>
#include <cstdlib>

#include "cli/device_path_alias.h"

namespace halvane::cli {

std::string ResolveDevicePathAlias(const std::string& path) {
  std::string resolved;
  if (char* real = realpath(path.c_str(), nullptr)) {
    resolved = real;
    std::free(real);
  }
  return resolved;
}

}  // namespace halvane::cli
