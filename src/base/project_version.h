#pragma once

#include <string_view>

namespace halvane {

// The version of this program as a whole (CMake's project version): what --version prints and
// what the Linux package and its AppStream release carry. The dialog's title and About text name
// versions of their own and do not follow it.
[[nodiscard]] std::string_view ProjectVersion();

}  // namespace halvane
