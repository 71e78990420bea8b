#include "ui/control_anchors.h"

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
  const std::vector<Row> rows = {
      {"top-left stays", {H::Left, V::Top}, 50, 40, {10, 20, 100, 30}},
      {"right edge", {H::Right, V::Top}, 50, 40, {60, 20, 100, 30}},
      {"bottom-right corner", {H::Right, V::Bottom}, 50, 40, {60, 60, 100, 30}},
      {"grows both ways", {H::Stretch, V::Stretch}, 50, 40, {10, 20, 150, 70}},
      {"grows in width at the bottom", {H::Stretch, V::Bottom}, 50, 40, {10, 60, 150, 30}},
      {"smallest window", {H::Stretch, V::Stretch}, 0, 0, {10, 20, 100, 30}},
      {"never below the smallest", {H::Right, V::Stretch}, -5, -7, {10, 20, 100, 30}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const PixelRect rect = AnchorRect(atMinimum, row.anchors, row.extraWidth, row.extraHeight);
    EXPECT_EQ(rect, row.expected) << rect.x << "," << rect.y << " " << rect.width << "x"
                                  << rect.height;
  }
}

}  // namespace
}  // namespace halvane
