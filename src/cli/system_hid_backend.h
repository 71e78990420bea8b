#pragma once

#include <memory>

#include "hid/hid_backend.h"

namespace halvane::cli {

// The machine's own HID devices: hidraw nodes through hidapi and udev on Linux, SetupAPI and
// the HID class driver on Windows (whose notifications come on a window of the calling
// thread, which must be the main thread).
[[nodiscard]] std::unique_ptr<HidBackend> MakeSystemHidBackend();

}  // namespace halvane::cli
