/*
 * Supplies the Windows HID backend as the machine's backend on Windows builds.
 */
#include "cli/system_hid_backend.h"
#include "hid/windows/windows_hid_backend.h"

namespace halvane::cli {

std::unique_ptr<HidBackend> MakeSystemHidBackend() {
  return std::make_unique<WindowsHidBackend>();
}

}  // namespace halvane::cli
