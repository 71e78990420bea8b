#pragma once

#include <array>
#include <string_view>

#include "ui/link_layout.h"

namespace halvane {

// One link button: what it shows and where it leads.
struct LinkTarget {
  int controlId;
  std::string_view caption;  // never drawn; names the button for accessibility
  int pngResource;           // the picture, by resource number
  std::string_view toolTip;
  std::string_view url;
};

// In control order 1015..1021 (which is not resource order: 1017 shows 136, 1018 shows 135).
[[nodiscard]] const std::array<LinkTarget, kLinkButtonCount>& LinkTargets();

}  // namespace halvane
