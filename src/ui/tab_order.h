#pragma once

#include <span>

namespace halvane {

// The main dialog's tab stops, in the order Tab visits them: the way the window reads, the
// choices of the top row from left to right (device, file, Browse), then the actions (Update,
// Get Version), the log, and the links. The template's own order (the file field first, the
// device list last) sends the keyboard back and forth across the window.
[[nodiscard]] std::span<const int> MainDialogTabOrder();

}  // namespace halvane
