#pragma once

#include <QAbstractItemView>

#include <cstdint>
#include <string_view>

namespace halvane {

class LogLineModel;

// The log: one row per line, each in its own colour, the newest line kept in view.
//
// A view of its own rather than QListView: QListView lays out every row again for each
// inserted row, which with a log of 100 000 lines costs milliseconds per line. Rows here are
// all one text line high, so placing, hit-testing and scrolling are arithmetic on the row
// number, and appending a line costs the same however long the log is. The list scrolls by
// whole rows, as a list box does.
class CColorListBox final : public QAbstractItemView {
  Q_OBJECT

 public:
  explicit CColorListBox(QWidget* parent = nullptr);
  ~CColorListBox() override;

  // Appends a finished line (time stamp included) and brings it into view.
  void AppendLine(std::string_view utf8, uint32_t colour);

  [[nodiscard]] LogLineModel& Lines() { return *model_; }
  [[nodiscard]] const LogLineModel& Lines() const { return *model_; }

  [[nodiscard]] int RowHeight() const;
  [[nodiscard]] int TopRow() const;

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

 private:
  [[nodiscard]] int RowCount() const;
  // Rows that fit whole in the viewport (at least 1).
  [[nodiscard]] int VisibleRows() const;

  LogLineModel* model_;
  bool syncQueued_ = false;
};

}  // namespace halvane
