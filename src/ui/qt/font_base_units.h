#pragma once

#include <QFont>
#include <QRect>

#include "ui/dialog_units.h"

namespace halvane {

// The dialog base units of `font` on the screen it is shown on.
[[nodiscard]] DialogBaseUnits BaseUnitsOf(const QFont& font);

// The font a dialog template asks for: the desktop's UI font family at the template's size.
[[nodiscard]] QFont DialogFont(int pointSize);

[[nodiscard]] inline QRect ToQRect(const PixelRect& rect) {
  return QRect(rect.x, rect.y, rect.width, rect.height);
}

}  // namespace halvane
