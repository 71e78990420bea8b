/*
 * Returns the main dialog's tab order as a span over a static constant array, so the span stays
 * valid for the whole program.
 */
#include "ui/tab_order.h"

#include "ui/dialog_view.h"

namespace halvane {

std::span<const int> MainDialogTabOrder() {
  static constexpr int kOrder[] = {
      IDC_DEVICE_LIST,    IDC_FIRMWARE_PATH, IDC_BROWSE,        IDC_UPDATE,       IDC_GET_VERSION,
      IDC_LOG_LIST,       IDC_LINK_HOME,     IDC_LINK_FACEBOOK, IDC_LINK_YOUTUBE, IDC_LINK_TWITTER,
      IDC_LINK_INSTAGRAM, IDC_LINK_DISCORD,  IDC_LINK_GITHUB,
  };
  return kOrder;
}

}  // namespace halvane
