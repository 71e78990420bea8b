/*
 * Derives dialog base units from a font, with the width taken from the alphabet's total advance
 * and the height from the line height, and builds the application font at a chosen point size.
 */
#include "ui/qt/font_base_units.h"

#include <QApplication>
#include <QFontMetrics>

namespace halvane {

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int advance = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return DialogBaseUnits{AverageCharWidthFromAlphabet(advance), metrics.height()};
}

QFont DialogFont(int pointSize) {
  QFont font = QApplication::font();
  font.setPointSize(pointSize);
  return font;
}

}  // namespace halvane
