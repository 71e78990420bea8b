#pragma once

#include <string>

namespace halvane {

// Where this program and its user's files live on this platform. Both are UTF-8 and end with a
// path separator; "" when the platform cannot tell.

// The directory of the running executable (/proc/self/exe; GetModuleFileNameW).
[[nodiscard]] std::string ExecutableDirectory();

// The folder of per-user configuration, roaming with the user where the platform has such a
// thing: $XDG_CONFIG_HOME when it is absolute, else ~/.config ($HOME, else the account's home);
// on Windows the roaming application-data folder (FOLDERID_RoamingAppData). The folder of this
// program inside it is the caller's to name and create.
[[nodiscard]] std::string UserConfigDirectory();

}  // namespace halvane
