/*
 * Supplies the Linux HID backend as the machine's backend on POSIX builds.
 */
#include "cli/system_hid_backend.h"
#include "hid/linux/linux_hid_backend.h"

namespace halvane::cli {

std::unique_ptr<HidBackend> MakeSystemHidBackend() {
  return std::make_unique<LinuxHidBackend>();
}

}  // namespace halvane::cli
