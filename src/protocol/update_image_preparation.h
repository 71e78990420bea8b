#pragma once

#include <string>
#include <vector>

#include "firmware/firmware_image.h"
#include "firmware/update_image.h"

namespace halvane {

class MainWindowLink;

// The red, time-stamped lines an update shows when its file gave no image, in order: the HEX
// reader's own line when it has one, then "Failed to open file！". Empty for Ok. Tools that
// read a file without updating (halvane-flash inspect) show the same lines.
[[nodiscard]] std::vector<std::string> UpdateImageFailureLines(UpdateImageRead result);

// The update's first step, on the worker: reads the file into `image` and gives its model and
// version. A failure is logged to `window` with the lines above, then a line in the default
// colour that names the file and why it failed, which is also given in `faultLine`; on success
// the progress range (WM_UPGRADE_PROGRESS kProgressSetRange, size) is sent to it.
[[nodiscard]] bool PrepareUpdateImage(const std::string& path, FirmwareImage& image,
                                      std::string& model, std::string& version,
                                      MainWindowLink& window, std::string* faultLine = nullptr);

}  // namespace halvane
