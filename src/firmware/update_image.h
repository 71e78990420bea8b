#pragma once

#include <string>

#include "firmware/firmware_image.h"

namespace halvane {

class MainWindowLink;

// Loads the file at `path` (container, Intel HEX or raw, chosen by its last three characters
// without regard to case) into `image`, sets its check values and update mode, and gives the
// file's model and version (UTF-8). HEX failures are logged in red. On success the progress
// range (WM_UPGRADE_PROGRESS 0, size) has been sent to the main window, which is returned in
// `progressWindow`. Worker thread.
[[nodiscard]] bool PrepareUpdateImage(const std::string& path, FirmwareImage& image,
                                      std::string& model, std::string& version,
                                      MainWindowLink** progressWindow);

// Container versions: leading zeros go (a zero before the full stop stays); a text with exactly
// one full stop gets a second one two characters after it ("1.23" -> "1.2.3").
void NormalizeVersion(std::string& version);

}  // namespace halvane
