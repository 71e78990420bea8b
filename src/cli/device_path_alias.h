#pragma once

#include <string>

namespace halvane::cli {

// Another name the system gives the interface at `path`, to compare with the paths the backend
// lists; "" when there is none. POSIX: the node a symbolic link (a udev rule may make one)
// points to. Windows: the path with the "\\.\" device prefix that people type written as the
// "\\?\" one the HID class lists.
[[nodiscard]] std::string ResolveDevicePathAlias(const std::string& path);

}  // namespace halvane::cli
