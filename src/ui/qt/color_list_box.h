#pragma once

#include <QListView>

#include <cstdint>
#include <string_view>

namespace halvane {

class LogLineModel;

// The log: one row per line, each in its own colour, newest line kept in view.
class CColorListBox final : public QListView {
  Q_OBJECT

 public:
  explicit CColorListBox(QWidget* parent = nullptr);
  ~CColorListBox() override;

  // Appends a finished line (time stamp included) and brings it into view.
  void AppendLine(std::string_view utf8, uint32_t colour);

  [[nodiscard]] LogLineModel& Lines() { return *model_; }
  [[nodiscard]] const LogLineModel& Lines() const { return *model_; }

 private:
  void ScrollToNewest();

  LogLineModel* model_;
  // A burst of lines (a whole update's worth can arrive between two paints) scrolls once.
  bool scrollQueued_ = false;
};

}  // namespace halvane
