#include "ui/qt/qt_log_line_model.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace halvane {
namespace {
constexpr size_t kChunkSize = 64 * 1024;
}  // namespace

QtLogLineModel::QtLogLineModel(QObject* parent) : QAbstractListModel(parent) {}

QtLogLineModel::~QtLogLineModel() = default;

const char* QtLogLineModel::Store(std::string_view utf8) {
  if (utf8.empty())
    return nullptr;
  if (utf8.size() > cursorFree_) {
    // A line longer than a chunk gets a chunk of its own. The tail of the previous chunk is
    // given up, which wastes little: lines are short next to a chunk.
    const size_t size = std::max(kChunkSize, utf8.size());
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    chunkBytes_ += size;
    cursor_ = chunks_.back().get();
    cursorFree_ = size;
  }
  char* at = cursor_;
  std::memcpy(at, utf8.data(), utf8.size());
  cursor_ += utf8.size();
  cursorFree_ -= utf8.size();
  return at;
}

int QtLogLineModel::AppendLine(std::string_view utf8, uint32_t colour) {
  // Rows are ints to the view; a line count that no session reaches, but never wrap.
  if (lines_.size() >= static_cast<size_t>(std::numeric_limits<int>::max()))
    return -1;
  utf8 = utf8.substr(0, std::numeric_limits<uint32_t>::max());
  const int row = static_cast<int>(lines_.size());
  beginInsertRows(QModelIndex(), row, row);
  lines_.push_back(Line{Store(utf8), static_cast<uint32_t>(utf8.size()), colour});
  endInsertRows();
  return row;
}

std::string_view QtLogLineModel::LineText(int row) const {
  if (row < 0 || row >= LineCount())
    return {};
  const Line& line = lines_[static_cast<size_t>(row)];
  return line.text == nullptr ? std::string_view() : std::string_view(line.text, line.length);
}

uint32_t QtLogLineModel::LineColour(int row) const {
  if (row < 0 || row >= LineCount())
    return 0;
  return lines_[static_cast<size_t>(row)].colour;
}

size_t QtLogLineModel::StorageBytes() const {
  return chunkBytes_ + lines_.capacity() * sizeof(Line) +
         chunks_.capacity() * sizeof(chunks_.front());
}

int QtLogLineModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : LineCount();
}

QVariant QtLogLineModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= LineCount())
    return {};
  switch (role) {
    case Qt::DisplayRole: {
      const std::string_view text = LineText(index.row());
      return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    case ColourRole:
      return QVariant::fromValue(LineColour(index.row()));
    default:
      return {};
  }
}

}  // namespace halvane
