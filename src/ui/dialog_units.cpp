/*
 * Converts dialog-template measures to pixels from the dialog font's base units.
 */
#include "ui/dialog_units.h"

#include "ui/mul_div.h"

namespace halvane {

// Adding 1 before halving rounds up: an advance of 338 gives 13, then (13 + 1) / 2 = 7.
int AverageCharWidthFromAlphabet(int alphabetAdvance) {
  return (alphabetAdvance / 26 + 1) / 2;
}

PixelRect MapDialogRect(const DialogRect& rect, const DialogBaseUnits& units) {
  return PixelRect{MulDiv(rect.x, units.averageCharWidth, 4), MulDiv(rect.y, units.charHeight, 8),
                   MulDiv(rect.width, units.averageCharWidth, 4),
                   MulDiv(rect.height, units.charHeight, 8)};
}

}  // namespace halvane
