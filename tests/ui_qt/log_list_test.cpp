/*
 * Exercises the log list at three levels: the model that stores each appended line with its
 * colour, the delegate that paints one row, and the list widget that scrolls, selects and shows
 * tooltips. Model checks read every line back through LineText, LineColour and the display role.
 * Delegate checks paint a single row into an image with a fixed palette and count pixels of exact
 * colours. List checks show a real widget and pump events until its layout settles before they
 * measure geometry. Line colours are BGR ordered, low byte red, and 0 means the palette's text
 * colour.
 */
#include <QApplication>
#include <QFont>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QToolTip>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messaging/log_line_record.h"
#include "qt_test_support.h"
#include "ui/qt/qt_color_line_delegate.h"
#include "ui/qt/qt_color_list_box.h"
#include "ui/qt/qt_log_line_model.h"

namespace halvane {
namespace {

using test::PumpUntil;

TEST(QtLogLineModelTest, KeepsEveryLineExactlyAcrossStorageChunks) {
  // Short lines, an empty one, non-ASCII text and lines longer than a storage chunk, in an
  // order that makes chunks fill up and start anew mid-way.
  std::vector<std::pair<std::string, uint32_t>> lines;
  // Every third line (i divisible by 3) carries a nonzero colour, so a model that shifted colours
  // between rows fails the check.
  for (int i = 0; i < 3000; ++i)
    lines.emplace_back("12:00:00  line " + std::to_string(i) + " 50% done\r\n",
                       i % 3 == 0 ? 0xFF : 0);
  lines.emplace_back("", kLogColorBlue);
  // 70000 and 65536 bytes both exceed 65535, the largest 16-bit count; the second lies exactly on
  // 2^16.
  lines.emplace_back(std::string(70000, 'x'), kLogColorRed);
  // Raw UTF-8 bytes, compared byte for byte below, so any re-encoding in the model shows up.
  lines.emplace_back("Firmware\xEF\xBC\x9A \xE6\x9B\xB4\xE6\x96\xB0", 0);
  lines.emplace_back(std::string(65536, 'y'), 0);
  lines.emplace_back("after the long lines", 0x00123456);

  QtLogLineModel model;
  for (const auto& [text, colour] : lines)
    model.AppendLine(text, colour);

  // The count is checked first, so the loop never indexes past the model's rows.
  ASSERT_EQ(model.rowCount(), static_cast<int>(lines.size()));
  for (size_t row = 0; row < lines.size(); ++row) {
    const int r = static_cast<int>(row);
    ASSERT_EQ(model.LineText(r), lines[row].first) << "row " << row;
    ASSERT_EQ(model.LineColour(r), lines[row].second) << "row " << row;
    // The display role goes through QString, so this also proves that the UTF-8 round trip returns
    // the stored bytes.
    ASSERT_EQ(model.data(model.index(r), Qt::DisplayRole).toString().toStdString(),
              lines[row].first)
        << "row " << row;
  }
}

// The test palette: colours no log line uses.
constexpr QRgb kBase = qRgb(255, 255, 255);
constexpr QRgb kText = qRgb(0, 128, 0);
constexpr QRgb kDisabledText = qRgb(128, 128, 128);
constexpr QRgb kHighlight = qRgb(0, 0, 200);
constexpr QRgb kHighlightedText = qRgb(255, 255, 0);

// Paints one log line with the real delegate into an image.
class DelegatePaintTest : public ::testing::Test {
 protected:
  DelegatePaintTest() {
    palette_.setColor(QPalette::Base, kBase);
    // Active and Inactive share kText, so the result does not hang on the option's focus state;
    // Disabled differs to catch greying.
    palette_.setColor(QPalette::Active, QPalette::Text, kText);
    palette_.setColor(QPalette::Inactive, QPalette::Text, kText);
    palette_.setColor(QPalette::Disabled, QPalette::Text, kDisabledText);
    palette_.setColor(QPalette::Highlight, kHighlight);
    palette_.setColor(QPalette::HighlightedText, kHighlightedText);
  }

  QImage Paint(const std::string& text, uint32_t colour, bool selected, bool enabled) {
    QtLogLineModel model;
    model.AppendLine(text, colour);
    QStyleOptionViewItem option;
    option.palette = palette_;
    // Wide glyph stems, so fully covered pixels show the pen colour itself.
    option.font = QFont(QStringLiteral("DejaVu Sans"));
    // 40 px bold makes "IHI" fit the 200x60 rect with stems wide enough for many exact-colour
    // pixels.
    option.font.setPixelSize(40);
    option.font.setBold(true);
    option.rect = QRect(0, 0, 200, 60);
    option.state = QStyle::State_None;
    if (selected)
      option.state |= QStyle::State_Selected;
    if (enabled)
      option.state |= QStyle::State_Enabled;
    QImage image(option.rect.size(), QImage::Format_RGB32);
    // (1,2,3) is in neither the palette nor any line colour, so kBase in the corners proves the
    // delegate filled the background itself.
    image.fill(qRgb(1, 2, 3));  // anything the delegate leaves unpainted shows
    QPainter painter(&image);
    // The model is local but outlives the paint call, since the painter ends before the function
    // returns.
    QtColorLineDelegate().paint(&painter, option, model.index(0));
    painter.end();
    return image;
  }

  // Only exact matches count; anti-aliased edges blend colours and drop out.
  static int CountPixels(const QImage& image, QRgb colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x)
        count += image.pixel(x, y) == colour ? 1 : 0;
    }
    return count;
  }

  QPalette palette_;
};

struct ColourRow {
  const char* name;
  uint32_t colour;
  bool selected;
  bool enabled;
  QRgb expected;
};

class DelegateColourTest : public DelegatePaintTest,
                           public ::testing::WithParamInterface<ColourRow> {};

TEST_P(DelegateColourTest, DrawsTheLinesOwnColourOnThePlainBackground) {
  const ColourRow& row = GetParam();
  const QImage image = Paint("IHI", row.colour, row.selected, row.enabled);
  // More than 20 pixels rules out stray matches; the bold stems cover far more.
  EXPECT_GT(CountPixels(image, row.expected), 20);
  // Selection is never shown: no highlight anywhere, the background is the list's own.
  EXPECT_EQ(CountPixels(image, kHighlight), 0);
  EXPECT_EQ(CountPixels(image, kHighlightedText), 0);
  // (0,0) and (199,59) are the first and last pixels, both away from the text.
  EXPECT_EQ(image.pixel(0, 0), kBase);
  EXPECT_EQ(image.pixel(199, 59), kBase);
}

// A selected line keeps its colour even in a disabled list; only an unselected line there turns
// kDisabledText.
INSTANTIATE_TEST_SUITE_P(
    Lines, DelegateColourTest,
    ::testing::Values(
        ColourRow{"RedStaysRed", kLogColorRed, false, true, qRgb(255, 0, 0)},
        ColourRow{"RedStaysRedWhenSelected", kLogColorRed, true, true, qRgb(255, 0, 0)},
        ColourRow{"BlueIsBgrOrdered", kLogColorBlue, false, true, qRgb(0, 0, 255)},
        ColourRow{"MixedIsBgrOrdered", 0x00336699, true, true, qRgb(0x99, 0x66, 0x33)},
        ColourRow{"DefaultIsPaletteText", 0, false, true, kText},
        ColourRow{"DefaultIsPaletteTextWhenSelected", 0, true, true, kText},
        ColourRow{"DisabledListGreysLines", kLogColorRed, false, false, kDisabledText},
        ColourRow{"DisabledListKeepsSelectedLineColour", kLogColorRed, true, false,
                  qRgb(255, 0, 0)}),
    [](const ::testing::TestParamInfo<ColourRow>& info) { return std::string(info.param.name); });

TEST_F(DelegatePaintTest, LineBreakAtTheEndStaysOnTheSameRow) {
  // A trailing "\r\n" or "\n" gives the same image as none, so the break is neither drawn as a
  // glyph nor pushes text to a second line.
  EXPECT_EQ(Paint("IHI\r\n", 0, false, true), Paint("IHI", 0, false, true));
  EXPECT_EQ(Paint("IHI\n", 0, false, true), Paint("IHI", 0, false, true));
}

TEST(QtColorListBoxTest, KeepsTheNewestLineInView) {
  QtColorListBox list;
  list.resize(300, 120);
  list.show();
  // 500 lines in a 120-px-high list start the newest far below the fold; the scroll happens later
  // in the event loop, hence PumpUntil.
  for (int i = 0; i < 500; ++i)
    list.AppendLine("line " + std::to_string(i), 0);
  const QModelIndex last = list.model()->index(499, 0);
  ASSERT_TRUE(PumpUntil([&] { return list.viewport()->rect().contains(list.visualRect(last)); }));

  // A line appended while the user reads older lines still brings the newest into view.
  list.scrollToTop();
  list.AppendLine("newest", kLogColorRed);
  // Row 500 is the appended line, the 501st.
  const QModelIndex newest = list.model()->index(500, 0);
  EXPECT_TRUE(PumpUntil([&] { return list.viewport()->rect().contains(list.visualRect(newest)); }));
}

TEST(QtColorListBoxTest, ClickSelectsTheRowUnderThePointerWhenScrolled) {
  QtColorListBox list;
  list.resize(300, 120);
  list.show();
  for (int i = 0; i < 100; ++i)
    list.AppendLine("line " + std::to_string(i), 0);
  // The list must have scrolled first, so the click is resolved under a nonzero offset.
  ASSERT_TRUE(PumpUntil([&] { return list.TopRow() > 0; }));
  const int row = list.TopRow() + 2;
  // y is two and a half rows down, the third visible row, TopRow() + 2; with a RowHeight of 20
  // that is y = 50 inside rows 40 to 59.
  QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(10, 2 * list.RowHeight() + list.RowHeight() / 2));
  ASSERT_EQ(list.selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(list.selectionModel()->selectedRows().front().row(), row);
  // One pixel below the row's top edge still maps to the same row.
  EXPECT_EQ(list.indexAt(QPoint(10, 2 * list.RowHeight() + 1)).row(), row);
  EXPECT_EQ(list.visualRect(list.model()->index(row, 0)).top(), 2 * list.RowHeight());

  QTest::keyClick(list.viewport(), Qt::Key_End);
  EXPECT_EQ(list.currentIndex().row(), 99);
  // Home moves the current row to 0 and scrolls it back to the top.
  QTest::keyClick(list.viewport(), Qt::Key_Home);
  EXPECT_EQ(list.currentIndex().row(), 0);
  EXPECT_EQ(list.TopRow(), 0);
}

// The advice that matters most is among the longest lines: none may end at the list's edge.
TEST(QtColorListBoxTest, ALineWiderThanTheListScrollsSidewaysAndIsItsRowsTooltip) {
  QtColorListBox list;
  list.resize(200, 120);
  list.show();
  const std::string longLine =
      "12:00:00  Cannot open the keyboard: no permission. Check the udev rule "
      "70-halvane-updater.rules and plug the keyboard in again";
  list.AppendLine("12:00:00  short", 0);
  list.AppendLine(longLine + "\r\n", kLogColorRed);
  for (int i = 0; i < 1000; ++i)
    list.AppendLine("12:00:00  line " + std::to_string(i), 0);
  // A nonzero maximum means the list has measured a line wider than its 200 px.
  ASSERT_TRUE(PumpUntil([&] { return list.horizontalScrollBar()->maximum() > 0; }));
  list.scrollToTop();
  // The line is measured without its "\r\n", so the break adds nothing the check relies on.
  EXPECT_GE(list.WidestLine(),
            list.fontMetrics().horizontalAdvance(QString::fromStdString(longLine)));

  // After scrollToTop, row 0 is the short line and row 1 the long one, each sampled at half a
  // row's height.
  const QPoint shortRow(10, list.RowHeight() / 2);
  const QPoint longRow(10, list.RowHeight() + list.RowHeight() / 2);
  // The tooltip is the line without its trailing break; a line that fits gets none.
  EXPECT_EQ(list.ToolTipAt(longRow).toStdString(), longLine);
  EXPECT_TRUE(list.ToolTipAt(shortRow).isEmpty());

  // A real ToolTip event through the viewport checks that the shown tip carries the line's end.
  QHelpEvent help(QEvent::ToolTip, longRow, list.viewport()->mapToGlobal(longRow));
  QApplication::sendEvent(list.viewport(), &help);
  EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("70-halvane-updater.rules")))
      << QToolTip::text().toStdString();

  // Scrolled all the way, the line's end is in the list; rows stay where they were.
  list.horizontalScrollBar()->setValue(list.horizontalScrollBar()->maximum());
  const QRect rect = list.visualRect(list.model()->index(1, 0));
  // left is negative by the scroll offset, so left plus the widest line within the viewport means
  // the end is visible.
  EXPECT_LE(rect.left() + list.WidestLine(), list.viewport()->width());
  // Sideways scrolling leaves each row's vertical position unchanged.
  EXPECT_EQ(rect.top(), list.RowHeight());
  EXPECT_EQ(list.indexAt(longRow).row(), 1);
}

}  // namespace
}  // namespace halvane
