#include "ui/win32/windows_api.h"  // first: see there

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "hid/sim/simulation_settings.h"
#include "messaging/log_line_record.h"
#include "temp_dir.h"
#include "ui/main_dialog_controller.h"
#include "ui/win32/win32_color_list_box.h"
#include "ui/win32/win32_main_dialog.h"
#include "ui/win32/win32_updater_app.h"
#include "win32_test_support.h"

namespace halvane {
namespace {

// What the bitmap holds before a row is drawn: a background that is not filled shows as this.
constexpr COLORREF kUnpainted = RGB(255, 0, 255);

// The colours a row's pixels show, drawn by the list's own DrawItem into a bitmap of its own,
// counted by colour.
class RowPainter {
 public:
  RowPainter() {
    screen_ = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen_);
    bitmap_ = CreateCompatibleBitmap(screen_, kWidth, kHeight);
    old_ = SelectObject(dc_, bitmap_);
    // Plain pixels: smoothed edges would blend the colour being looked for.
    font_ = CreateFontW(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY,
                        DEFAULT_PITCH, L"Tahoma");
    oldFont_ = SelectObject(dc_, font_);
  }
  ~RowPainter() {
    SelectObject(dc_, oldFont_);
    DeleteObject(font_);
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
    ReleaseDC(nullptr, screen_);
  }
  RowPainter(const RowPainter&) = delete;
  RowPainter& operator=(const RowPainter&) = delete;

  // Every colour but the background, with how many pixels show it.
  std::map<COLORREF, int> Draw(const Win32ColorListBox& list, UINT row, UINT state) {
    RECT all{0, 0, kWidth, kHeight};
    HBRUSH unpainted = CreateSolidBrush(kUnpainted);
    FillRect(dc_, &all, unpainted);
    DeleteObject(unpainted);
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_LISTBOX;
    item.itemID = row;
    item.itemAction = ODA_DRAWENTIRE;
    item.itemState = state;
    item.hDC = dc_;
    item.rcItem = all;
    list.DrawItem(item);
    std::map<COLORREF, int> colours;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const COLORREF pixel = GetPixel(dc_, x, y);
        if (pixel != GetSysColor(COLOR_WINDOW))
          ++colours[pixel];
      }
    }
    return colours;
  }

 private:
  static constexpr int kWidth = 200;
  static constexpr int kHeight = 16;
  HDC screen_ = nullptr;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  HFONT font_ = nullptr;
  HGDIOBJ oldFont_ = nullptr;
};

// The colour most of the text's pixels show (anti-aliased edges blend towards the background).
COLORREF TextColourOf(const std::map<COLORREF, int>& colours) {
  COLORREF best = CLR_INVALID;
  int most = 0;
  for (const auto& [colour, count] : colours) {
    if (count > most) {
      best = colour;
      most = count;
    }
  }
  return best;
}

struct ColourRow {
  const char* name;
  uint32_t colour;
  UINT state;
  int expectedSysColour;  // -1: the row's own colour
};

class LogColourTest : public ::testing::TestWithParam<ColourRow> {};

// A coloured line keeps its colour when selected; the default colour is the window-text colour;
// a disabled list greys what is not selected. The background is always the window's: a
// selected line is not highlighted.
TEST_P(LogColourTest, DrawsTheRowInItsColourOnTheWindowBackground) {
  const ColourRow& row = GetParam();
  Win32ColorListBox list;
  list.Append(L"RETRY 1 at offset: 40 \r\n", row.colour);
  RowPainter painter;
  const std::map<COLORREF, int> colours = painter.Draw(list, 0, row.state);
  ASSERT_FALSE(colours.empty()) << "nothing was drawn";
  EXPECT_FALSE(colours.contains(kUnpainted)) << "the background was not filled";
  const COLORREF expected = row.expectedSysColour < 0 ? static_cast<COLORREF>(row.colour)
                                                      : GetSysColor(row.expectedSysColour);
  EXPECT_EQ(TextColourOf(colours), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LogColourTest,
    ::testing::Values(
        ColourRow{"Red", kLogColorRed, 0, -1},
        ColourRow{"RedSelected", kLogColorRed, ODS_SELECTED, -1},
        ColourRow{"Blue", kLogColorBlue, 0, -1},
        ColourRow{"Default", kLogColorDefault, 0, COLOR_WINDOWTEXT},
        ColourRow{"DefaultSelected", kLogColorDefault, ODS_SELECTED, COLOR_WINDOWTEXT},
        ColourRow{"RedDisabled", kLogColorRed, ODS_DISABLED, COLOR_GRAYTEXT},
        ColourRow{"RedDisabledSelected", kLogColorRed, ODS_DISABLED | ODS_SELECTED, -1}),
    [](const ::testing::TestParamInfo<ColourRow>& info) { return std::string(info.param.name); });

TEST(LogRowTest, RowsOutsideTheListDrawNothing) {
  Win32ColorListBox list;
  list.Append(L"one", kLogColorRed);
  RowPainter painter;
  const std::map<COLORREF, int> colours = painter.Draw(list, 5, 0);
  ASSERT_EQ(colours.size(), 1u);
  EXPECT_EQ(colours.begin()->first, kUnpainted);
}

class LongLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = MakeSimulatedBus(SimulationSettings{}, SystemClock::Instance());
    app_ = std::make_unique<Win32UpdaterApp>(GetModuleHandleW(nullptr), *bus_,
                                             SystemClock::Instance(), dir_.File("setting.ini"));
    ASSERT_TRUE(app_->InitInstance());
  }
  void TearDown() override { app_.reset(); }

  test::TempDir dir_;
  std::unique_ptr<SimulatedBus> bus_;
  std::unique_ptr<Win32UpdaterApp> app_;
};

// A list box that keeps strings takes seconds for a few thousand lines under a visible window;
// the log's 100 000 lines must reach the list in one step and leave the newest in view.
TEST_F(LongLogTest, HundredThousandLinesReachTheListInOneStepWithTheNewestInView) {
  constexpr int kLines = 100000;
  Win32MainDialog& window = app_->Window();
  const HWND list = window.Control(IDC_LOG_LIST);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kLines; ++i)
    app_->Controller().AppendLogLine(i % 7 == 0 ? kLogColorRed : kLogColorDefault,
                                     "Writing data... " + std::to_string(i));
  // Nothing reaches the control until the loop turns: one count, one scroll.
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 0);
  ASSERT_TRUE(
      test::PumpUntil(*app_, [&] { return SendMessageW(list, LB_GETCOUNT, 0, 0) == kLines; }));
  UpdateWindow(window.Handle());
  const auto elapsed = std::chrono::steady_clock::now() - start;

  RECT client{};
  GetClientRect(list, &client);
  const auto rowHeight = SendMessageW(list, LB_GETITEMHEIGHT, 0, 0);
  ASSERT_GT(rowHeight, 0);
  const LRESULT top = SendMessageW(list, LB_GETTOPINDEX, 0, 0);
  EXPECT_GE(top + client.bottom / rowHeight, kLines - 1);
  EXPECT_EQ(window.LogList().Rows().back().colour, kLogColorDefault);
  constexpr int kLastRed = (kLines - 1) - (kLines - 1) % 7;
  EXPECT_EQ(window.LogList().Rows()[kLastRed].colour, kLogColorRed);
  // Generous for a slow machine under Wine; a list that redraws line by line takes minutes.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count(), 20);

  // Scrolling to any place is as quick: the list draws only the rows it shows.
  SendMessageW(list, LB_SETTOPINDEX, kLines / 2, 0);
  UpdateWindow(list);
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), kLines / 2);
}

TEST_F(LongLogTest, SelectAllAndCopyTakeTheRowsTexts) {
  Win32MainDialog& window = app_->Window();
  app_->Controller().AppendLogLineNoTime(kLogColorDefault, "first");
  app_->Controller().AppendLogLineNoTime(kLogColorBlue, "Device firmware version: 1.0.3\r\n");
  const HWND list = window.Control(IDC_LOG_LIST);
  SetFocus(list);
  window.LogList().SelectAll();
  EXPECT_EQ(window.LogList().SelectedRows(), (std::vector<int>{0, 1}));
  EXPECT_EQ(window.LogList().TextOf(window.LogList().SelectedRows()),
            L"first\r\nDevice firmware version: 1.0.3\r\n");
}

// The advice that matters most is among the longest lines: none may end at the list's edge.
TEST_F(LongLogTest, ARowWiderThanTheListScrollsSidewaysAndIsItsTooltip) {
  Win32MainDialog& window = app_->Window();
  const HWND list = window.Control(IDC_LOG_LIST);
  const std::string longLine =
      "Cannot open the keyboard: no permission. Check the udev rule 70-halvane-updater.rules "
      "and plug the keyboard in again; then press Update once more to finish the update";
  app_->Controller().AppendLogLineNoTime(kLogColorDefault, "short");
  app_->Controller().AppendLogLineNoTime(kLogColorRed, longLine + "\r\n");
  ASSERT_TRUE(test::PumpUntil(*app_, [&] { return SendMessageW(list, LB_GETCOUNT, 0, 0) == 2; }));

  RECT client{};
  GetClientRect(list, &client);
  EXPECT_NE(GetWindowLongW(list, GWL_STYLE) & WS_HSCROLL, 0);
  EXPECT_GE(window.LogList().WidestRow(), client.right);
  EXPECT_GT(SendMessageW(list, LB_GETHORIZONTALEXTENT, 0, 0), window.LogList().WidestRow());

  RECT shortRow{};
  RECT longRow{};
  SendMessageW(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&shortRow));
  SendMessageW(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&longRow));
  EXPECT_EQ(window.LogList().ToolTipAt(POINT{10, (longRow.top + longRow.bottom) / 2}),
            std::wstring(longLine.begin(), longLine.end()));
  EXPECT_EQ(window.LogList().ToolTipAt(POINT{10, (shortRow.top + shortRow.bottom) / 2}), L"");
}

}  // namespace
}  // namespace halvane
