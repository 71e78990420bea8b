#include "ui/qt/qt_color_line_delegate.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionViewItem>

#include "ui/qt/qt_log_line_model.h"

namespace halvane {

QColor LogLineTextColour(uint32_t colour, const QPalette& palette, bool selected, bool enabled) {
  if (!enabled && !selected)
    return palette.color(QPalette::Disabled, QPalette::Text);
  if (colour == 0)
    return palette.color(QPalette::Active, QPalette::Text);
  return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}

void QtColorLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  if (!index.isValid())
    return;
  const bool selected = option.state.testFlag(QStyle::State_Selected);
  const bool enabled = option.state.testFlag(QStyle::State_Enabled);

  painter->save();
  painter->fillRect(option.rect, option.palette.color(QPalette::Active, QPalette::Base));

  QString text = index.data(Qt::DisplayRole).toString();
  // Senders end many lines with "\r\n"; the line break belongs to the record, not the row.
  while (text.endsWith(u'\n') || text.endsWith(u'\r'))
    text.chop(1);

  painter->setPen(LogLineTextColour(index.data(QtLogLineModel::ColourRole).toUInt(), option.palette,
                                    selected, enabled));
  painter->setFont(option.font);
  // Long lines run to the list's edge rather than being elided, as the list always did.
  painter->drawText(option.rect,
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, text);
  painter->restore();
}

QSize QtColorLineDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& /*index*/) const {
  // Every row is one text line high; the list relies on that (uniform rows) to stay fast with
  // a very long log.
  return QSize(1, QFontMetrics(option.font).height());
}

}  // namespace halvane
