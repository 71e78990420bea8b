#include "base/project_version.h"

namespace halvane {

// Defined for this file alone by src/base/CMakeLists.txt, so a new version rebuilds one file.
std::string_view ProjectVersion() {
  return HALVANE_PROJECT_VERSION;
}

}  // namespace halvane
