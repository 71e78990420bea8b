/*
 * Shows a growing log as a custom item view over its own QtLogLineModel, painting each row through
 * QtColorLineDelegate. The vertical scroll bar counts whole rows, so TopRow is the first visible
 * row and each row sits at (row - TopRow) * RowHeight. The horizontal bar counts pixels up to the
 * widest measured line plus a margin. AppendLine feeds the model, lets MeasureLine raise widest_,
 * and hands the scroll-range update and the scroll to the bottom to one zero-delay timer per
 * burst. A font change remeasures every line, because both the ASCII width cache and widest_
 * depend on the font.
 */
#include "ui/qt/qt_color_list_box.h"

#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QStyleOptionViewItem>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

#include "ui/qt/qt_color_line_delegate.h"
#include "ui/qt/qt_log_line_model.h"

namespace halvane {

QtColorListBox::QtColorListBox(QWidget* parent)
    : QAbstractItemView(parent), model_(new QtLogLineModel(this)) {
  setModel(model_);
  setItemDelegate(new QtColorLineDelegate(this));
  // Shift, Ctrl and Ctrl+A select several lines for copying; the rows never show it.
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFocusPolicy(Qt::StrongFocus);
}

QtColorListBox::~QtColorListBox() = default;

void QtColorListBox::AppendLine(std::string_view utf8, uint32_t colour) {
  const int row = model_->AppendLine(utf8, colour);
  if (row >= 0)
    MeasureLine(row);
  // While a sync is pending, the queued lambda already covers this line, so no second timer
  // starts.
  if (syncQueued_)
    return;
  syncQueued_ = true;
  // A burst of lines (a whole update's worth can arrive between two paints) resizes the
  // scroll range and scrolls once.
  QTimer::singleShot(0, this, [this] {
    // Cleared before the work, so later lines queue a fresh sync and rowsInserted resumes updating
    // geometries itself.
    syncQueued_ = false;
    updateGeometries();
    scrollToBottom();
  });
}

int QtColorListBox::RowCount() const {
  return model() == nullptr ? 0 : model()->rowCount(rootIndex());
}

int QtColorListBox::RowHeight() const {
  // At least 1, because VisibleRows, indexAt, setSelection and paintEvent all divide by it.
  return std::max(1, fontMetrics().height());
}

int QtColorListBox::VisibleRows() const {
  // Counts only whole rows that fit: a 95 px viewport with 16 px rows gives 5. The minimum of 1
  // keeps page steps moving.
  return std::max(1, viewport()->height() / RowHeight());
}

int QtColorListBox::TopRow() const {
  // The scroll bar's value is a row number, not pixels.
  return verticalScrollBar()->value();
}

int QtColorListBox::LineWidth(int row) const {
  // Measures exactly, by laying out the text, after trimming trailing CR/LF just as the delegate
  // does before drawing.
  QString text = model_->data(model_->index(row), Qt::DisplayRole).toString();
  while (text.endsWith(u'\n') || text.endsWith(u'\r'))
    text.chop(1);
  return fontMetrics().horizontalAdvance(text);
}

void QtColorListBox::MeasureLine(int row) {
  // The width table is built lazily after each reset. Entries below 0x20 and 0x7F stay 0.
  if (asciiWidths_.empty()) {
    const QFontMetrics metrics = fontMetrics();
    widestGlyph_ = std::max(1, metrics.maxWidth());
    asciiWidths_.resize(128, 0);
    for (int c = 0x20; c < 0x7F; ++c)
      asciiWidths_[static_cast<size_t>(c)] = metrics.horizontalAdvance(QChar(c));
  }
  const std::string_view text = model_->LineText(row);
  // No character is wider than the font's widest, and a UTF-8 line has no more characters
  // than bytes: a line whose bound is below the widest so far needs no measuring.
  if (static_cast<int64_t>(text.size()) * widestGlyph_ <= widest_)
    return;
  // Most lines are ASCII: their glyphs' widths added up (kerning aside, which the margin
  // covers) cost a fraction of laying the text out. Anything else is laid out.
  int width = 0;
  // Sums the cached advances: "Hi" with widths 9 and 4 gives 13.
  for (const char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    // The first non-ASCII byte abandons the sum and lays out the whole line instead.
    if (byte >= 0x80) {
      width = LineWidth(row);
      break;
    }
    width += asciiWidths_[byte];
  }
  // widest_ only grows here. It shrinks only when MeasureAllLines resets it.
  widest_ = std::max(widest_, width);
}

void QtColorListBox::MeasureAllLines() {
  // Clearing the table makes the next MeasureLine rebuild it with the current font's metrics.
  asciiWidths_.clear();
  widest_ = 0;
  for (int row = 0; row < RowCount(); ++row)
    MeasureLine(row);
  updateGeometries();
  viewport()->update();
}

int QtColorListBox::RowMargin() const {
  // The margin is at least 2 px, even for a font whose average width is smaller.
  return std::max(2, fontMetrics().averageCharWidth());
}

int QtColorListBox::RowWidth() const {
  // Rows span at least the viewport, so their background fills it. They grow wider when the widest
  // line plus the margin needs more.
  return std::max(viewport()->width(), widest_ + RowMargin());
}

QString QtColorListBox::ToolTipAt(const QPoint& point) const {
  // A tip appears only for a row that is cut off: the view is scrolled sideways, or the line plus
  // its margin is wider than the viewport.
  const QModelIndex index = indexAt(point);
  // Scrolled sideways, every row has lost its start.
  if (!index.isValid() ||
      (horizontalOffset() == 0 && LineWidth(index.row()) + RowMargin() <= viewport()->width()))
    return {};
  QString text = index.data(Qt::DisplayRole).toString();
  while (text.endsWith(u'\n') || text.endsWith(u'\r'))
    text.chop(1);
  return text;
}

QRect QtColorListBox::visualRect(const QModelIndex& index) const {
  // Only rows directly under this view's root have a place on screen.
  if (!index.isValid() || index.parent() != rootIndex())
    return {};
  // Row 12 with TopRow 10 and 16 px rows gives y = 32.
  return QRect(-horizontalOffset(), (index.row() - TopRow()) * RowHeight(), RowWidth(),
               RowHeight());
}

void QtColorListBox::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!index.isValid())
    return;
  const int row = index.row();
  const int top = TopRow();
  const int visible = VisibleRows();
  switch (hint) {
    case PositionAtTop:
      // QScrollBar clamps values to its range, so rows near either end settle at the nearest
      // reachable position.
      verticalScrollBar()->setValue(row);
      break;
    case PositionAtBottom:
      // Row 20 with 5 visible rows sets the top to 16, which puts row 20 in the last visible slot.
      verticalScrollBar()->setValue(row - visible + 1);
      break;
    case PositionAtCenter:
      verticalScrollBar()->setValue(row - visible / 2);
      break;
    case EnsureVisible:
      // EnsureVisible scrolls only when the row lies above or below the visible rows.
      if (row < top)
        verticalScrollBar()->setValue(row);
      else if (row >= top + visible)
        verticalScrollBar()->setValue(row - visible + 1);
      break;
  }
}

QModelIndex QtColorListBox::indexAt(const QPoint& point) const {
  // Points left or right of the viewport hit no row. Points below the last row fail the RowCount
  // check instead.
  if (point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width())
    return {};
  // y = 40 with 16 px rows and TopRow 10 gives row 12.
  const int row = TopRow() + point.y() / RowHeight();
  return row < RowCount() ? model()->index(row, 0, rootIndex()) : QModelIndex();
}

QModelIndex QtColorListBox::moveCursor(CursorAction cursorAction,
                                       Qt::KeyboardModifiers /*modifiers*/) {
  const int count = RowCount();
  if (count == 0)
    return {};
  const QModelIndex current = currentIndex();
  // With no current row, MoveDown lands on row 0 and MoveUp clamps to 0.
  const int row = current.isValid() ? current.row() : -1;
  int next = row;
  switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
      next = row - 1;
      break;
    case MoveDown:
    case MoveNext:
      next = row + 1;
      break;
    case MovePageUp:
      next = row - VisibleRows();
      break;
    case MovePageDown:
      next = row + VisibleRows();
      break;
    case MoveHome:
      next = 0;
      break;
    case MoveEnd:
      next = count - 1;
      break;
    case MoveLeft:
    case MoveRight:
      // Left and Right leave the row unchanged. Sideways scrolling belongs to the horizontal bar.
      return current;
  }
  return model()->index(std::clamp(next, 0, count - 1), 0, rootIndex());
}

int QtColorListBox::horizontalOffset() const {
  return horizontalScrollBar()->value();
}

int QtColorListBox::verticalOffset() const {
  // The base class expects pixels, so rows are converted.
  return TopRow() * RowHeight();
}

bool QtColorListBox::isIndexHidden(const QModelIndex& /*index*/) const {
  return false;
}

void QtColorListBox::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
  const int count = RowCount();
  if (count == 0 || selectionModel() == nullptr)
    return;
  const QRect normalized = rect.normalized();
  // Rows are clamped to existing ones, so a drag past the last row selects through the last row.
  const int first = std::clamp(TopRow() + normalized.top() / RowHeight(), 0, count - 1);
  const int last = std::clamp(TopRow() + normalized.bottom() / RowHeight(), 0, count - 1);
  const QItemSelection selection(model()->index(first, 0, rootIndex()),
                                 model()->index(last, 0, rootIndex()));
  selectionModel()->select(selection, command);
}

QRegion QtColorListBox::visualRegionForSelection(const QItemSelection& selection) const {
  QRegion region;
  const int top = TopRow();
  // Includes the partly shown row below the last whole one.
  const int bottom = top + VisibleRows();
  for (const QItemSelectionRange& range : selection) {
    const int first = std::max(range.top(), top);
    const int last = std::min(range.bottom(), bottom);
    if (first <= last) {
      region += QRect(-horizontalOffset(), (first - top) * RowHeight(), RowWidth(),
                      (last - first + 1) * RowHeight());
    }
  }
  return region;
}

void QtColorListBox::updateGeometries() {
  QScrollBar* bar = verticalScrollBar();
  bar->setSingleStep(1);
  bar->setPageStep(VisibleRows());
  // The range ends where the last row reaches the bottom: 100 rows with 5 visible gives 0..95.
  bar->setRange(0, std::max(0, RowCount() - VisibleRows()));
  QScrollBar* sideways = horizontalScrollBar();
  // One arrow step moves about four average characters.
  sideways->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 4));
  sideways->setPageStep(std::max(1, viewport()->width()));
  // A widest line of 800 px, an 8 px margin and a 600 px viewport give a range of 0..208.
  sideways->setRange(0, std::max(0, widest_ + RowMargin() - viewport()->width()));
  QAbstractItemView::updateGeometries();
}

void QtColorListBox::rowsInserted(const QModelIndex& parent, int start, int end) {
  QAbstractItemView::rowsInserted(parent, start, end);
  // While a sync is queued, its timer updates the geometries once for the whole burst.
  if (!syncQueued_)
    updateGeometries();
  // Only rows on screen need drawing; a row below the view shows once scrolled to.
  if (start <= TopRow() + VisibleRows())
    viewport()->update();
}

void QtColorListBox::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const int count = RowCount();
  const int height = RowHeight();
  const int top = TopRow();
  const QRect area = event->rect();
  // The dirty rectangle's pixel rows are turned into model rows offset by TopRow.
  const int first = top + std::max(0, area.top() / height);
  // With no rows, last is -1 and the loop draws nothing.
  const int last = std::min(count - 1, top + area.bottom() / height);

  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const QModelIndex current = currentIndex();
  for (int row = first; row <= last; ++row) {
    const QModelIndex index = model()->index(row, 0, rootIndex());
    // Uses the same geometry as visualRect, so painting and hit-testing agree.
    option.rect = QRect(-horizontalOffset(), (row - top) * height, RowWidth(), height);
    option.state.setFlag(QStyle::State_Selected,
                         selectionModel() != nullptr && selectionModel()->isSelected(index));
    option.state.setFlag(QStyle::State_HasFocus, hasFocus() && index == current);
    itemDelegateForIndex(index)->paint(&painter, option, index);
  }
  if (hasFocus()) {
    // Rows never show as selected or current, so the list as a whole shows the focus.
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = viewport()->rect();
    focus.backgroundColor = palette().color(QPalette::Base);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }
}

void QtColorListBox::focusInEvent(QFocusEvent* event) {
  QAbstractItemView::focusInEvent(event);
  // The focus frame surrounds the whole viewport, so all of it is repainted.
  viewport()->update();
}

void QtColorListBox::focusOutEvent(QFocusEvent* event) {
  QAbstractItemView::focusOutEvent(event);
  viewport()->update();
}

void QtColorListBox::resizeEvent(QResizeEvent* event) {
  // Read before the base class resizes, because the resize changes the scroll bar's maximum.
  const bool atBottom = TopRow() >= verticalScrollBar()->maximum();
  QAbstractItemView::resizeEvent(event);
  updateGeometries();
  // A list that was following the bottom keeps following it after the resize.
  if (atBottom)
    scrollToBottom();
}

// Offsets are read from the scroll bars at paint time, so the deltas are not needed.
void QtColorListBox::scrollContentsBy(int /*dx*/, int /*dy*/) {
  // Rows move by whole lines; redrawing the few visible ones is cheaper than reasoning about
  // partial scrolls.
  viewport()->update();
}

bool QtColorListBox::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString text = ToolTipAt(help->pos());
    if (text.isEmpty()) {
      QToolTip::hideText();
    } else {
      // As rich text the tip wraps at the screen's width instead of running off it.
      QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal),
                         viewport(), visualRect(indexAt(help->pos())));
    }
    // The event is consumed even when no tip is shown, so the base class never shows its own tip.
    return true;
  }
  return QAbstractItemView::viewportEvent(event);
}

void QtColorListBox::changeEvent(QEvent* event) {
  QAbstractItemView::changeEvent(event);
  // A new font changes every line's width, so the cache and widest_ are rebuilt.
  if (event->type() == QEvent::FontChange)
    MeasureAllLines();
}

}  // namespace halvane
