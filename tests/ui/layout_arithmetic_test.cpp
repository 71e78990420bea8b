/*
 * Tests the layout arithmetic: MulDiv's rounding and failure value, the mapping of dialog units to
 * pixels through font base units, and the row of link buttons with their scaled pictures. The
 * layout test takes one DpiRow per resolution, holding the expected gap, side, scale, left edges
 * and picture sizes. It checks that each button keeps its template's top edge and takes the
 * computed left edge and square side.
 */
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "ui/dialog_units.h"
#include "ui/link_layout.h"
#include "ui/mul_div.h"

namespace halvane {
namespace {

// 6*120/96 = 7.5 rounds to 8, and a negative factor or divisor gives -8. 5/4 = 1.25 gives 1 and
// 7/4 = 1.75 gives 2. A zero divisor returns -1. (1<<30)*8/4 = 2^31 exceeds the int range and also
// returns -1.
TEST(MulDivTest, RoundsHalvesAwayFromZeroAndRejectsWhatDoesNotFit) {
  EXPECT_EQ(MulDiv(6, 120, 96), 8);  // 7.5
  EXPECT_EQ(MulDiv(-6, 120, 96), -8);
  EXPECT_EQ(MulDiv(6, 120, -96), -8);
  EXPECT_EQ(MulDiv(5, 1, 4), 1);  // 1.25
  EXPECT_EQ(MulDiv(7, 1, 4), 2);  // 1.75
  EXPECT_EQ(MulDiv(3, 4, 0), -1);
  EXPECT_EQ(MulDiv(1 << 30, 8, 4), -1);
}

TEST(DialogUnitsTest, MapsWithTheFontsBaseUnits) {
  // The classic 8-point dialog font: 6 pixels average width, 13 pixels high.
  const DialogBaseUnits units{6, 13};
  // The expected values match x and width times 6/4, and y and height times 13/8, with halves
  // rounded up. For example, 174*6/4 = 261, 7*13/8 = 11.375 gives 11, and 12*13/8 = 19.5 gives 20.
  // In the second case, 263*6/4 = 394.5 gives 395.
  EXPECT_EQ(MapDialogRect({174, 7, 90, 12}, units), (PixelRect{261, 11, 135, 20}));
  EXPECT_EQ(MapDialogRect({263, 141, 50, 14}, units), (PixelRect{395, 229, 75, 23}));
  // 52 letters 312 pixels wide: 6 on average; the rounding of the half goes up.
  EXPECT_EQ(AverageCharWidthFromAlphabet(312), 6);
  // 338/52 = 6.5, rounded up to 7.
  EXPECT_EQ(AverageCharWidthFromAlphabet(338), 7);  // 6.5
}

// Template rectangles of the seven buttons: every x after the first and every width and
// height must be ignored; every top edge kept.
constexpr std::array<PixelRect, kLinkButtonCount> kTemplateRects{{
    {14, 229, 21, 39},
    {47, 230, 21, 37},
    {80, 231, 21, 36},
    {113, 232, 21, 37},
    {146, 233, 21, 37},
    {179, 234, 21, 37},
    {213, 235, 21, 37},
}};

// Picture heights of the seven buttons, all 64 wide.
constexpr std::array<int, kLinkButtonCount> kPictureHeights{57, 64, 45, 52, 64, 49, 64};

// The expected results at one resolution. name becomes the test's suffix. pictureWidth and
// pictureHeights are the scaled sizes of the 64-wide pictures.
struct DpiRow {
  const char* name;
  int dpi;
  int gap;
  int side;
  double scale;
  std::array<int, kLinkButtonCount> lefts;
  int pictureWidth;
  std::array<int, kLinkButtonCount> pictureHeights;
};

class LinkLayoutTest : public ::testing::TestWithParam<DpiRow> {};

// At 120 dpi the left edges step by the side plus the gap (44+8 = 52), except from the third to
// the fourth button (118 to 168 = 44+6).
TEST_P(LinkLayoutTest, PlacesButtonsAndScalesPictures) {
  const DpiRow& row = GetParam();
  const LinkButtonLayout layout = ComputeLinkLayout(row.dpi, kTemplateRects);
  EXPECT_EQ(layout.gap, row.gap);
  EXPECT_EQ(layout.side, row.side);
  EXPECT_DOUBLE_EQ(layout.scale, row.scale);
  for (size_t i = 0; i < kLinkButtonCount; ++i) {
    // Labels each failure with the button's id, from 1015 up to 1021.
    SCOPED_TRACE("button " + std::to_string(1015 + i));
    // The rectangle takes its top edge from the template and the row's side for both width and
    // height.
    EXPECT_EQ(layout.rects[i], (PixelRect{row.lefts[i], kTemplateRects[i].y, row.side, row.side}));
    // At scale 0.625, 64 becomes 40 and 57 becomes 35.625, expected as 36. Likewise 52 becomes
    // 32.5, expected as 33, and 45 becomes 28.125, expected as 28.
    EXPECT_EQ(ScaledPictureSize({64, kPictureHeights[i]}, layout.scale),
              (PictureSize{row.pictureWidth, row.pictureHeights[i]}));
  }
}

// The fourth button (1018) always starts 6 pixels after the third.
INSTANTIATE_TEST_SUITE_P(Dpis, LinkLayoutTest,
                         ::testing::Values(DpiRow{"Dpi96",
                                                  96,
                                                  6,
                                                  36,
                                                  0.5,
                                                  {14, 56, 98, 140, 182, 224, 266},
                                                  32,
                                                  {29, 32, 23, 26, 32, 25, 32}},
                                           DpiRow{"Dpi120",
                                                  120,
                                                  8,
                                                  44,
                                                  0.625,
                                                  {14, 66, 118, 168, 220, 272, 324},
                                                  40,
                                                  {36, 40, 28, 33, 40, 31, 40}},
                                           DpiRow{"Dpi144",
                                                  144,
                                                  9,
                                                  52,
                                                  0.75,
                                                  {14, 75, 136, 194, 255, 316, 377},
                                                  48,
                                                  {43, 48, 34, 39, 48, 37, 48}},
                                           DpiRow{"Dpi192",
                                                  192,
                                                  12,
                                                  68,
                                                  1.0,
                                                  {14, 94, 174, 248, 328, 408, 488},
                                                  64,
                                                  {57, 64, 45, 52, 64, 49, 64}}),
                         [](const ::testing::TestParamInfo<DpiRow>& info) {
                           // Yields test names such as
                           // Dpis/LinkLayoutTest.PlacesButtonsAndScalesPictures/Dpi120.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace halvane
