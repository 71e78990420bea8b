/*
 * Gives each dialog control an anchor pair and moves its rectangle from its minimum-size layout by
 * however much the dialog has grown. MainDialogAnchors picks the anchors by control ID. AnchorRect
 * applies them to one rectangle, one axis at a time.
 */
#include "ui/control_anchors.h"

#include <algorithm>

#include "ui/dialog_view.h"

namespace halvane {

ControlAnchors MainDialogAnchors(int controlId) {
  using H = HorizontalAnchor;
  using V = VerticalAnchor;
  switch (controlId) {
    case IDC_LOG_LIST:
      return {H::Stretch, V::Stretch};
    case IDC_DEVICE_LIST:
      return {H::StretchFirstHalf, V::Top};
    case IDC_FIRMWARE_LABEL:
      return {H::MoveHalf, V::Top};
    case IDC_FIRMWARE_PATH:
      return {H::StretchSecondHalf, V::Top};
    case IDC_PROGRESS:
      return {H::Stretch, V::Top};
    case IDC_NOTE:
      return {H::Stretch, V::Bottom};
    case IDC_BROWSE:
      return {H::Right, V::Top};
    case IDC_UPDATE:
    case IDC_GET_VERSION:
      return {H::Right, V::Bottom};
    case IDC_LINK_HOME:
    case IDC_LINK_FACEBOOK:
    case IDC_LINK_YOUTUBE:
    case IDC_LINK_TWITTER:
    case IDC_LINK_INSTAGRAM:
    case IDC_LINK_DISCORD:
    case IDC_LINK_GITHUB:
      return {H::Left, V::Bottom};
    default:
      // Any control not listed stays where it was at the dialog's minimum size.
      return {H::Left, V::Top};
  }
}

PixelRect AnchorRect(const PixelRect& atMinimum, ControlAnchors anchors, int extraWidth,
                     int extraHeight) {
  // Growth below zero is clamped to 0, so a dialog smaller than its minimum keeps the minimum
  // layout rather than shrinking controls.
  const int dx = std::max(0, extraWidth);
  const int dy = std::max(0, extraHeight);
  PixelRect rect = atMinimum;
  switch (anchors.horizontal) {
    case HorizontalAnchor::Left:
      break;
    case HorizontalAnchor::Right:
      rect.x += dx;
      break;
    case HorizontalAnchor::Stretch:
      rect.width += dx;
      break;
    case HorizontalAnchor::StretchFirstHalf:
      // The half split lets the device list and the firmware path share the width. With dx = 101,
      // the list widens by 50, the label moves by 50, and the path moves by 50 and widens by 51,
      // so its right edge moves the full 101 in step with Right-anchored controls.
      rect.width += dx / 2;
      break;
    case HorizontalAnchor::MoveHalf:
      rect.x += dx / 2;
      break;
    case HorizontalAnchor::StretchSecondHalf:
      rect.x += dx / 2;
      rect.width += dx - dx / 2;
      break;
  }
  switch (anchors.vertical) {
    case VerticalAnchor::Top:
      break;
    case VerticalAnchor::Bottom:
      rect.y += dy;
      break;
    case VerticalAnchor::Stretch:
      rect.height += dy;
      break;
  }
  return rect;
}

}  // namespace halvane
