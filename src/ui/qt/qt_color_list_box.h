#pragma once

#include <QAbstractItemView>

#include <cstdint>
#include <string_view>
#include <vector>

namespace halvane {

class QtLogLineModel;

// The log: one row per line, each in its own colour, the newest line kept in view.
//
// A view of its own rather than QListView: QListView lays out every row again for each
// inserted row, which with a log of 100 000 lines costs milliseconds per line. Rows here are
// all one text line high, so placing, hit-testing and scrolling are arithmetic on the row
// number, and appending a line costs the same however long the log is. The list scrolls by
// whole rows, as a list box does.
//
// A line wider than the list is not cut off: the list scrolls sideways as far as its widest
// line, and such a line shows whole as the tooltip of its row. Only lines that could be wider
// than the widest so far are measured, so a long log of short lines is measured hardly at all.
class QtColorListBox final : public QAbstractItemView {
  Q_OBJECT

 public:
  explicit QtColorListBox(QWidget* parent = nullptr);
  ~QtColorListBox() override;

  // Appends a finished line (time stamp included) and brings it into view.
  void AppendLine(std::string_view utf8, uint32_t colour);

  [[nodiscard]] QtLogLineModel& Lines() { return *model_; }
  [[nodiscard]] const QtLogLineModel& Lines() const { return *model_; }

  [[nodiscard]] int RowHeight() const;
  [[nodiscard]] int TopRow() const;
  // The width of the widest line, in pixels.
  [[nodiscard]] int WidestLine() const { return widest_; }
  // The tooltip at a point of the viewport: the row's whole text when it does not fit in the
  // list, else empty.
  [[nodiscard]] QString ToolTipAt(const QPoint& point) const;

  // QAbstractItemView
  [[nodiscard]] QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  [[nodiscard]] QModelIndex indexAt(const QPoint& point) const override;

 protected:
  [[nodiscard]] QModelIndex moveCursor(CursorAction cursorAction,
                                       Qt::KeyboardModifiers modifiers) override;
  [[nodiscard]] int horizontalOffset() const override;
  [[nodiscard]] int verticalOffset() const override;
  [[nodiscard]] bool isIndexHidden(const QModelIndex& index) const override;
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
  [[nodiscard]] QRegion visualRegionForSelection(const QItemSelection& selection) const override;
  void updateGeometries() override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  [[nodiscard]] int RowCount() const;
  // Rows that fit whole in the viewport (at least 1).
  [[nodiscard]] int VisibleRows() const;
  [[nodiscard]] int LineWidth(int row) const;
  // A little room after the widest line, so that its last glyph is not at the very edge.
  [[nodiscard]] int RowMargin() const;
  // Rows are as wide as the widest line, and at least as wide as the viewport.
  [[nodiscard]] int RowWidth() const;
  void MeasureLine(int row);
  void MeasureAllLines();

  QtLogLineModel* model_;
  bool syncQueued_ = false;
  int widest_ = 0;
  // The font's: its widest glyph, and the advance of each printable ASCII character (empty
  // until the first line is measured).
  int widestGlyph_ = 1;
  std::vector<int> asciiWidths_;
};

}  // namespace halvane
