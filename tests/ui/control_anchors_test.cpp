/*
 * Checks AnchorRect, which moves or stretches a control laid out at the window's smallest size by
 * the extra width and height, against a table of anchor pairs. It also checks that the main
 * dialog's anchors split the top row's extra width without any overlap.
 */
#include "ui/control_anchors.h"
#include "ui/dialog_view.h"

#include <vector>

#include <gtest/gtest.h>

namespace halvane {
namespace {

TEST(ControlAnchorsTest, ControlsFollowTheEdgesTheyKeepTo) {
  using H = HorizontalAnchor;
  using V = VerticalAnchor;
  const PixelRect atMinimum{10, 20, 100, 30};
  struct Row {
    const char* name;
    ControlAnchors anchors;
    int extraWidth;
    int extraHeight;
    PixelRect expected;
  };
  // Worked cases: Right with 50 extra moves x from 10 to 60, and Stretch with 40 extra grows the
  // height from 30 to 70. Negative extras leave the rect as it is at the smallest size. An odd
  // extra of 51 is split with no pixel lost: the first half gets 25 (width 125), the control
  // between moves 25 (x 35), and the second half gets the other 26 (x 35, width 126).
  const std::vector<Row> rows = {
      {"top-left stays", {H::Left, V::Top}, 50, 40, {10, 20, 100, 30}},
      {"right edge", {H::Right, V::Top}, 50, 40, {60, 20, 100, 30}},
      {"bottom-right corner", {H::Right, V::Bottom}, 50, 40, {60, 60, 100, 30}},
      {"grows both ways", {H::Stretch, V::Stretch}, 50, 40, {10, 20, 150, 70}},
      {"grows in width at the bottom", {H::Stretch, V::Bottom}, 50, 40, {10, 60, 150, 30}},
      {"smallest window", {H::Stretch, V::Stretch}, 0, 0, {10, 20, 100, 30}},
      {"never below the smallest", {H::Right, V::Stretch}, -5, -7, {10, 20, 100, 30}},
      {"first of two sharing", {H::StretchFirstHalf, V::Top}, 51, 0, {10, 20, 125, 30}},
      {"between two sharing", {H::MoveHalf, V::Top}, 51, 0, {35, 20, 100, 30}},
      {"second of two sharing", {H::StretchSecondHalf, V::Top}, 51, 0, {35, 20, 126, 30}},
  };
  for (const Row& row : rows) {
    // Each row's name is attached to any failure raised in its pass.
    SCOPED_TRACE(row.name);
    const PixelRect rect = AnchorRect(atMinimum, row.anchors, row.extraWidth, row.extraHeight);
    EXPECT_EQ(rect, row.expected) << rect.x << "," << rect.y << " " << rect.width << "x"
                                  << rect.height;
  }
}

// The top row: the device list and the path share the extra width, so a longer device name
// shows whole, and nothing of the row overlaps at any width.
TEST(ControlAnchorsTest, TheTopRowSharesTheExtraWidth) {
  // The template's top row, in dialog units, as pixels at one unit each.
  const PixelRect device{38, 7, 90, 12};
  const PixelRect label{137, 8, 34, 8};
  const PixelRect path{174, 7, 90, 12};
  const PixelRect browse{269, 7, 50, 12};
  // Extras of 0 and 1 test rounding at the bottom, 101 an odd split, and 400 a wide window.
  for (const int extra : {0, 1, 101, 400}) {
    SCOPED_TRACE(extra);
    const PixelRect d = AnchorRect(device, MainDialogAnchors(IDC_DEVICE_LIST), extra, 0);
    const PixelRect l = AnchorRect(label, MainDialogAnchors(IDC_FIRMWARE_LABEL), extra, 0);
    const PixelRect p = AnchorRect(path, MainDialogAnchors(IDC_FIRMWARE_PATH), extra, 0);
    const PixelRect b = AnchorRect(browse, MainDialogAnchors(IDC_BROWSE), extra, 0);
    // The device list takes the rounded-down half: with 101 extra it grows by 50.
    EXPECT_EQ(d.width, device.width + extra / 2);
    // Each gap to the next control stays as the template has it, so no two controls overlap at any
    // width.
    EXPECT_EQ(l.x - (d.x + d.width), label.x - (device.x + device.width));
    EXPECT_EQ(p.x - (l.x + l.width), path.x - (label.x + label.width));
    EXPECT_EQ(b.x - (p.x + p.width), browse.x - (path.x + path.width));
  }
}

}  // namespace
}  // namespace halvane
