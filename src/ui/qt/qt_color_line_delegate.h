#pragma once

#include <QAbstractItemDelegate>
#include <QColor>
#include <QPalette>

#include <cstdint>

namespace halvane {

// The colour a log line is drawn in: its own colour (0x00BBGGRR), or the palette's text colour
// for colour 0. A disabled list greys its lines, except a selected one.
[[nodiscard]] QColor LogLineTextColour(uint32_t colour, const QPalette& palette, bool selected,
                                       bool enabled);

// Draws one log line in its colour, on one line, on the plain list background: a selected line
// looks exactly like any other, so a selection never hides a red error line.
class QtColorLineDelegate final : public QAbstractItemDelegate {
  Q_OBJECT

 public:
  using QAbstractItemDelegate::QAbstractItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                               const QModelIndex& index) const override;
};

}  // namespace halvane
