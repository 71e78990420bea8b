#pragma once

#include <array>
#include <cstddef>

#include "ui/dialog_units.h"

namespace halvane {

inline constexpr size_t kLinkButtonCount = 7;

// Where the seven link buttons go, and how much their 64-pixel pictures shrink, for one DPI.
struct LinkButtonLayout {
  int dpi = 96;
  int gap = 0;       // between neighbours, scaled with the DPI
  int side = 0;      // every button is side x side
  double scale = 0;  // picture resampling factor
  std::array<PixelRect, kLinkButtonCount> rects{};
};

struct PictureSize {
  int width = 0;
  int height = 0;
  bool operator==(const PictureSize&) const = default;
};

// `templateRects` are the buttons' rectangles as the template placed them, in control order
// 1015..1021. The first keeps its left and top edge; each next one keeps only its top edge and
// starts `gap` after its left neighbour, except the fourth, which sits a fixed 6 pixels after
// the third whatever the DPI.
[[nodiscard]] LinkButtonLayout ComputeLinkLayout(
    int dpi, const std::array<PixelRect, kLinkButtonCount>& templateRects);

// A picture's size after resampling by `scale` (each side x scale + 0.5, cut to an integer).
[[nodiscard]] PictureSize ScaledPictureSize(PictureSize size, double scale);

}  // namespace halvane
