#pragma once

#include <QAbstractListModel>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace halvane {

// The lines of the log, kept compactly: the log only grows for as long as the program runs
// (a long session of updates can reach hundreds of thousands of lines), so each line costs
// its UTF-8 bytes in a shared arena plus one 16-byte record, and appending never copies the
// text that is already stored.
class QtLogLineModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  // The line's colour, 0x00BBGGRR (0 = the palette's text colour), as a uint.
  static constexpr int ColourRole = Qt::UserRole + 1;

  explicit QtLogLineModel(QObject* parent = nullptr);
  ~QtLogLineModel() override;

  // Appends at the end, whatever the text; returns the new row.
  int AppendLine(std::string_view utf8, uint32_t colour);

  [[nodiscard]] std::string_view LineText(int row) const;
  [[nodiscard]] uint32_t LineColour(int row) const;
  [[nodiscard]] int LineCount() const { return static_cast<int>(lines_.size()); }
  // Heap bytes held for the lines (arena and records), for memory measurements.
  [[nodiscard]] size_t StorageBytes() const;

  [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

 private:
  struct Line {
    const char* text;
    uint32_t length;
    uint32_t colour;
  };

  const char* Store(std::string_view utf8);

  std::vector<std::unique_ptr<char[]>> chunks_;
  size_t chunkBytes_ = 0;   // bytes allocated in chunks_
  char* cursor_ = nullptr;  // the free end of the last chunk
  size_t cursorFree_ = 0;   // bytes left there
  std::vector<Line> lines_;
};

}  // namespace halvane
