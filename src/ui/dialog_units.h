#pragma once

#include "ui/pixel_rect.h"

namespace halvane {

// A rectangle of a dialog template, in dialog units.
struct DialogRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The dialog font's base units, measured the way Windows measures them for a dialog template:
//   averageCharWidth = (advance of "A".."Z" + "a".."z" / 26 + 1) / 2   (i.e. the rounded mean)
//   charHeight       = the font's full line height (ascent + descent)
// One horizontal dialog unit is a quarter of averageCharWidth, one vertical unit an eighth of
// charHeight, so a template keeps its proportions with whatever font the desktop uses.
struct DialogBaseUnits {
  int averageCharWidth = 0;
  int charHeight = 0;
};

// The average width from the advance of the 52 Latin letters, rounded like Windows does.
[[nodiscard]] int AverageCharWidthFromAlphabet(int alphabetAdvance);

// x px = MulDiv(du_x, averageCharWidth, 4), y px = MulDiv(du_y, charHeight, 8); widths and
// heights likewise.
[[nodiscard]] PixelRect MapDialogRect(const DialogRect& rect, const DialogBaseUnits& units);

}  // namespace halvane
