#pragma once

#include "ui/pixel_rect.h"

namespace halvane {

// How a control of the main dialog follows the window when the window is made larger than its
// template, which is its smallest size.
enum class HorizontalAnchor {
  Left,     // keeps its place
  Right,    // keeps its distance to the right edge
  Stretch,  // keeps both distances: grows with the window
  // Two controls side by side that share the extra width: the first grows by half of it, what
  // stands between them moves by that half, the second moves by it and grows by the rest.
  StretchFirstHalf,
  MoveHalf,
  StretchSecondHalf,
};
enum class VerticalAnchor { Top, Bottom, Stretch };

struct ControlAnchors {
  HorizontalAnchor horizontal = HorizontalAnchor::Left;
  VerticalAnchor vertical = VerticalAnchor::Top;
  bool operator==(const ControlAnchors&) const = default;
};

// The main dialog's controls, by ID: the log list grows both ways, the progress bar and the
// note line grow in width; the device list and the path field share the top row's extra width
// (so that longer device names show whole), the "Firmware：" label between them moving along;
// Browse keeps to the right edge, Update and Get Version to the bottom-right corner, the link
// buttons to the bottom-left; the other labels stay where they are.
[[nodiscard]] ControlAnchors MainDialogAnchors(int controlId);

// Where a control that sits at `atMinimum` in the smallest window goes in a window that is
// `extraWidth` and `extraHeight` pixels larger (a negative amount counts as 0).
[[nodiscard]] PixelRect AnchorRect(const PixelRect& atMinimum, ControlAnchors anchors,
                                   int extraWidth, int extraHeight);

}  // namespace halvane
