#include "ui/link_layout.h"

#include "ui/mul_div.h"

namespace halvane {
namespace {
// The fourth button's left gap was never scaled in the original layout; users know the
// resulting look, so it stays.
constexpr size_t kFixedGapIndex = 3;
constexpr int kFixedGap = 6;
}  // namespace

LinkButtonLayout ComputeLinkLayout(int dpi,
                                   const std::array<PixelRect, kLinkButtonCount>& templateRects) {
  LinkButtonLayout layout;
  layout.dpi = dpi;
  layout.gap = MulDiv(6, dpi, 96);
  layout.side = 4 + MulDiv(32, dpi, 96);
  layout.scale = dpi / 96.0 * 0.5;
  for (size_t i = 0; i < kLinkButtonCount; ++i) {
    PixelRect& rect = layout.rects[i];
    rect.y = templateRects[i].y;
    rect.width = layout.side;
    rect.height = layout.side;
    if (i == 0) {
      rect.x = templateRects[i].x;
    } else {
      const int gap = i == kFixedGapIndex ? kFixedGap : layout.gap;
      rect.x = layout.rects[i - 1].right() + gap;
    }
  }
  return layout;
}

PictureSize ScaledPictureSize(PictureSize size, double scale) {
  return PictureSize{static_cast<int>(size.width * scale + 0.5),
                     static_cast<int>(size.height * scale + 0.5)};
}

}  // namespace halvane
