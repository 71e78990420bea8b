/*
 * Tests for the Win32 updater that drive the real window and application object over an emulated
 * HID bus, sending messages to the controls as a user would and reading back control state, log
 * rows, the update session and the emulated keyboard's status. The fixture's Start parses a
 * simulation string into settings and builds the bus. StartOn then creates the application,
 * replaces its message boxes and file dialogs with recorders, and only after that runs
 * InitInstance. Each test pumps the application's loop through PumpUntil until the state it checks
 * has been reached, so what it asserts has gone through the same message path a user's actions
 * would.
 */
#include "ui/win32/windows_api.h"  // first: see there

#include <commctrl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/wide_text.h"
#include "hid/sim/simulation_settings.h"
#include "messaging/log_line_record.h"
#include "messaging/window_messages.h"
#include "protocol/upgrade_context.h"
#include "raw_firmware.h"
#include "settings/settings.h"
#include "temp_dir.h"
#include "ui/main_dialog_controller.h"
#include "ui/win32/resource_ids.h"
#include "ui/win32/win32_main_dialog.h"
#include "ui/win32/win32_updater_app.h"
#include "win32_test_support.h"

namespace halvane {
namespace {

using test::PumpUntil;
using test::RawFirmware;
using test::TempDir;
using test::WriteFile;

// The last part of the line a completed update logs; lines carry a time prefix, so tests match it
// with ends_with rather than equality.
constexpr char kCompleted[] =
    "Update completed, please unpair and re-pair the device if bluetooth is supported";

// Reads a window's text into a 512-wide-character buffer and returns it as UTF-8; a longer text is
// cut to 511 characters.
std::string WindowText(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  return WideToUtf8(text);
}

// The real window and application object over one emulated keyboard, on the system clock (the
// keyboard answers at once, so an update takes a fraction of a second).
class Win32UpdaterAppTest : public ::testing::Test {
 protected:
  // A failed ASSERT here returns from Start only, not from the calling test, so the test goes on
  // after the failure is recorded.
  void Start(const std::string& simulation = "") {
    std::string error;
    const std::optional<SimulationSettings> settings = ParseSimulationSettings(simulation, &error);
    ASSERT_TRUE(settings) << error;
    bus_ = MakeSimulatedBus(*settings, SystemClock::Instance());
    StartOn(*bus_);
    ASSERT_TRUE(initialised_);
  }

  // The runners are set before InitInstance so a message box raised during initialisation is
  // recorded, not shown. The result is stored, not asserted, so a test can expect it to be false.
  void StartOn(HidBackend& backend) {
    app_ = std::make_unique<Win32UpdaterApp>(GetModuleHandleW(nullptr), backend,
                                             SystemClock::Instance(), SettingsPath());
    Window().SetMessageBoxRunner(
        [this](const std::string& text) { messageBoxes_.push_back(text); });
    Window().SetFileDialogRunner(
        [this](const std::vector<FileFilter>&, const std::string&) { return fileDialogAnswer_; });
    initialised_ = app_->InitInstance();
  }

  void TearDown() override { app_.reset(); }

  // Every test gets its own settings file in its own temporary directory.
  [[nodiscard]] std::string SettingsPath() const { return dir_.File("setting.ini"); }
  Win32MainDialog& Window() { return app_->Window(); }
  HWND Control(int id) { return Window().Control(id); }
  CUpgradeContext& Context() { return app_->Controller().Context(); }
  UpdateSession& Session() { return app_->Controller().Session(); }
  const std::vector<Win32ColorListBox::Row>& Log() { return Window().LogList().Rows(); }
  // CB_GETCOUNT on the device combo box; the emulated keyboards that are plugged in show here once
  // the loop has delivered their arrival.
  int DeviceCount() {
    return static_cast<int>(SendMessageW(Control(IDC_DEVICE_LIST), CB_GETCOUNT, 0, 0));
  }

  // Matches only the end of each row, so the time prefix a timed line carries does not matter.
  [[nodiscard]] bool HasLogLineEndingWith(std::string_view tail) {
    for (const auto& row : Log()) {
      if (WideToUtf8(row.text).ends_with(tail))
        return true;
    }
    return false;
  }

  // Red rows are the ones the tests treat as errors: a clean run must leave none.
  [[nodiscard]] std::vector<std::string> RedLines() {
    std::vector<std::string> lines;
    for (const auto& row : Log()) {
      if (row.colour == kLogColorRed)
        lines.push_back(WideToUtf8(row.text));
    }
    return lines;
  }

  // Always writes fw.bin in the test's directory, so a second call replaces the first image.
  std::string WriteFirmware(const std::string& version, size_t size) {
    const std::string path = dir_.File("fw.bin");
    WriteFile(path, RawFirmware("HV-K75", version, size));
    return path;
  }

  TempDir dir_;
  std::unique_ptr<SimulatedBus> bus_;
  std::unique_ptr<Win32UpdaterApp> app_;  // after the bus: goes first
  bool initialised_ = false;
  std::vector<std::string> messageBoxes_;
  // What the file dialog answers; nullopt stands for a dialog the user cancelled.
  std::optional<std::string> fileDialogAnswer_;
};

// The four ways a user can start an update: the button, or Enter in any of three controls.
enum class Trigger { UpdateButton, EnterInPathBox, EnterInDeviceList, EnterInLogList };

struct TriggerRow {
  const char* name;
  Trigger trigger;
};

class WholeUpdateTest : public Win32UpdaterAppTest,
                        public ::testing::WithParamInterface<TriggerRow> {};

TEST_P(WholeUpdateTest, RunsToCompletionAndGivesTheControlsBack) {
  Start();
  ASSERT_EQ(DeviceCount(), 1);
  // A 200-byte image; the progress bar's range later comes out at this same 200.
  const std::string firmware = WriteFirmware("1.0.3", 200);
  // Typed, as a user would.
  for (const wchar_t c : Utf8ToWide(firmware))
    PostMessageW(Control(IDC_FIRMWARE_PATH), WM_CHAR, c, 1);
  // The characters were posted, not sent, so the path text is only complete once the loop has
  // processed them.
  ASSERT_TRUE(PumpUntil(*app_, [&] { return Window().GetPathText() == firmware; }));

  switch (GetParam().trigger) {
    case Trigger::UpdateButton:
      SendMessageW(Control(IDC_UPDATE), BM_CLICK, 0, 0);
      break;
    case Trigger::EnterInPathBox:
      test::PressKey(Control(IDC_FIRMWARE_PATH), VK_RETURN);
      break;
    case Trigger::EnterInDeviceList:
      test::PressKey(Control(IDC_DEVICE_LIST), VK_RETURN);
      break;
    case Trigger::EnterInLogList:
      test::PressKey(Control(IDC_LOG_LIST), VK_RETURN);
      break;
  }
  // A disabled Update button shows the worker has started; the device list is locked with it.
  ASSERT_TRUE(PumpUntil(*app_, [&] { return !Window().IsControlEnabled(IDC_UPDATE); }));
  EXPECT_FALSE(Window().IsControlEnabled(IDC_DEVICE_LIST));

  // The keyboard switches to its bootloader and back: removals and arrivals reach the window
  // through the loop, and the update cannot end without them.
  ASSERT_TRUE(PumpUntil(*app_, [&] {
    // Index 0 is the only keyboard on this bus; it must be back in its application stage and
    // attached.
    const SimKeyboardStatus keyboard = bus_->Status(0);
    return HasLogLineEndingWith(kCompleted) && Window().IsControlEnabled(IDC_UPDATE) &&
           keyboard.stage == SimStage::Application && keyboard.attached && DeviceCount() == 1;
  }));
  EXPECT_EQ(bus_->Status(0).version, "1.0.3");
  // An outcome not yet set is replaced by a default UpdateOutcome, which the test expects not to
  // count as completed.
  EXPECT_TRUE(Session().Outcome().value_or(UpdateOutcome{}).Completed());
  EXPECT_TRUE(Window().IsControlEnabled(IDC_GET_VERSION));
  EXPECT_TRUE(Window().IsControlEnabled(IDC_DEVICE_LIST));
  // The streamed message is evaluated only when the expectation fails, so front() is never called
  // on an empty list.
  EXPECT_TRUE(RedLines().empty()) << RedLines().front();
  EXPECT_EQ(SendMessageW(Control(IDC_PROGRESS), PBM_GETRANGE, FALSE, 0), 200);
  // A completed update looks completed: a full bar, the new version once, and no word of a
  // missing keyboard while it restarted.
  EXPECT_EQ(SendMessageW(Control(IDC_PROGRESS), PBM_GETPOS, 0, 0), 200);
  EXPECT_EQ(SendMessageW(Control(IDC_PROGRESS), PBM_GETSTATE, 0, 0), PBST_NORMAL);
  // The new version's line can arrive after the completion line, so the loop is pumped again until
  // it shows.
  ASSERT_TRUE(
      PumpUntil(*app_, [&] { return HasLogLineEndingWith("Device firmware version: 1.0.3\r\n"); }));
  int versionLines = 0;
  for (const auto& row : Log()) {
    const std::string text = WideToUtf8(row.text);
    versionLines += text.ends_with("Device firmware version: 1.0.3\r\n") ? 1 : 0;
    EXPECT_FALSE(
        text.ends_with("No keyboard found. Check that it is connected by a USB cable "
                       "(cable mode)."));
  }
  // Exactly one version line: the keyboard's return logs its version once, not once per arrival.
  EXPECT_EQ(versionLines, 1);
  // Only one update ran, and the list shows every line.
  EXPECT_EQ(SendMessageW(Control(IDC_LOG_LIST), LB_GETCOUNT, 0, 0),
            static_cast<LRESULT>(Log().size()));
  EXPECT_TRUE(IsWindowVisible(Window().Handle()));
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, WholeUpdateTest,
    ::testing::Values(TriggerRow{"UpdateButton", Trigger::UpdateButton},
                      TriggerRow{"EnterInPathBox", Trigger::EnterInPathBox},
                      TriggerRow{"EnterInDeviceList", Trigger::EnterInDeviceList},
                      TriggerRow{"EnterInLogList", Trigger::EnterInLogList}),
    [](const ::testing::TestParamInfo<TriggerRow>& info) { return std::string(info.param.name); });

// With no path set, the click logs one line and starts nothing; every control stays enabled.
TEST_F(Win32UpdaterAppTest, UpdateWithoutPathOnlyLogsTheRequest) {
  Start();
  SendMessageW(Control(IDC_UPDATE), BM_CLICK, 0, 0);
  ASSERT_EQ(Log().size(), 1u);
  const std::string line = WideToUtf8(Log()[0].text);
  // A timed line: hh:mm:ss, two spaces, then the text.
  EXPECT_TRUE(
      std::regex_match(line, std::regex(R"(\d\d:\d\d:\d\d  Please select firmware file first)")))
      << line;
  EXPECT_EQ(Log()[0].colour, kLogColorDefault);
  EXPECT_FALSE(Session().Running());
  for (const int id : {IDC_UPDATE, IDC_GET_VERSION, IDC_DEVICE_LIST, IDC_BROWSE})
    EXPECT_TRUE(Window().IsControlEnabled(id)) << id;
}

// Each row trace: wParam 0 sets the range to lParam and the position to 0; wParam 1 sets the
// position, capped at the range end. So 479 of 1000 shows 47%, the percentage being cut, not
// rounded, 1200 stops at 1000 and shows 100%, and wParam 2 leaves both as they were.
TEST_F(Win32UpdaterAppTest, ProgressFollowsTheWorkersMessages) {
  Start();
  MainDialogController& dialog = app_->Controller();
  const HWND progress = Control(IDC_PROGRESS);
  struct Row {
    uint64_t wParam;
    int64_t lParam;
    LRESULT high;
    LRESULT position;
    const wchar_t* percentage;  // written over the bar
  };
  // A new range starts at 0; a position past the range stops at its end; wParam 2 is nothing.
  for (const Row& row :
       {Row{0, 1000, 1000, 0, L"0%"}, Row{1, 479, 1000, 479, L"47%"}, Row{2, 7, 1000, 479, L"47%"},
        Row{1, 1200, 1000, 1000, L"100%"}, Row{0, 64, 64, 0, L"0%"}}) {
    SCOPED_TRACE(std::to_string(row.wParam) + "," + std::to_string(row.lParam));
    // Called directly on the controller, with no window message in between, so the bar reflects
    // each row at once.
    dialog.HandleMessage(WM_UPGRADE_PROGRESS, row.wParam, row.lParam, {});
    EXPECT_EQ(SendMessageW(progress, PBM_GETRANGE, FALSE, 0), row.high);
    EXPECT_EQ(SendMessageW(progress, PBM_GETPOS, 0, 0), row.position);
    EXPECT_EQ(Window().ProgressBar().Text(), row.percentage);
  }
}

// A run that fails leaves the bar in its error state, until the next run starts.
TEST_F(Win32UpdaterAppTest, AFailedUpdateShowsOnTheBar) {
  // The emulated keyboard reports a model other than the one named in the image, and this run is
  // expected to end in failure.
  Start("model=HV-M20");
  Window().SetPathText(WriteFirmware("1.0.3", 200));
  SendMessageW(Control(IDC_UPDATE), BM_CLICK, 0, 0);
  ASSERT_TRUE(PumpUntil(
      *app_, [&] { return !Session().Running() && Window().IsControlEnabled(IDC_UPDATE); }));
  // Wine's progress bar takes the state and keeps none: there, only Windows can show this.
  const HWND probe = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD, 0, 0, 10, 10,
                                     Window().Handle(), nullptr, nullptr, nullptr);
  SendMessageW(probe, PBM_SETSTATE, PBST_ERROR, 0);
  const bool keepsState = SendMessageW(probe, PBM_GETSTATE, 0, 0) == PBST_ERROR;
  DestroyWindow(probe);
  if (!keepsState)
    GTEST_SKIP() << "this progress bar keeps no error state";
  EXPECT_EQ(SendMessageW(Control(IDC_PROGRESS), PBM_GETSTATE, 0, 0), PBST_ERROR);
}

// The list is rebuilt from the bus: an unplug empties it and clears the selection, a replug brings
// back the same entry, selected.
TEST_F(Win32UpdaterAppTest, DevicesComingAndGoingRebuildTheList) {
  Start();
  ASSERT_EQ(DeviceCount(), 1);
  wchar_t name[256] = {};
  SendMessageW(Control(IDC_DEVICE_LIST), CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(name));
  const std::wstring first = name;
  EXPECT_FALSE(first.empty());

  bus_->Unplug(0);
  ASSERT_TRUE(PumpUntil(*app_, [&] { return DeviceCount() == 0; }));
  // CB_ERR: with no entries, nothing is selected, and the manager has no selected device either.
  EXPECT_EQ(SendMessageW(Control(IDC_DEVICE_LIST), CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(Context().hidManager.GetSelectedDevice(), nullptr);

  bus_->Replug(0);
  ASSERT_TRUE(PumpUntil(*app_, [&] { return DeviceCount() == 1; }));
  EXPECT_EQ(SendMessageW(Control(IDC_DEVICE_LIST), CB_GETCURSEL, 0, 0), 0);
  SendMessageW(Control(IDC_DEVICE_LIST), CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(name));
  EXPECT_EQ(std::wstring(name), first);
  EXPECT_NE(Context().hidManager.GetSelectedDevice(), nullptr);
}

// The wait for a keyboard's return has this timer alone: a window timer repeats until killed,
// so it must fire once, and a second request replaces the first.
TEST(Win32MainDialogTest, DeviceReturnTimerFiresOnceForTheLastRequest) {
  // A bare window with only the two actions the test needs; no application object pumps it, so
  // pumpFor dispatches its messages itself.
  Win32MainDialog window(GetModuleHandleW(nullptr));
  int fired = 0;
  Win32DialogActions actions;
  actions.initDialog = [] { return true; };
  actions.deviceReturnTimer = [&] { ++fired; };
  ASSERT_TRUE(window.Create(std::move(actions)));
  const auto pumpFor = [](DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    while (GetTickCount64() < end) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
      MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
  };
  // The 150 ms request replaces the 10 ms one: after 60 ms nothing has fired, and by about 660 ms
  // the timer has fired exactly once, so it neither kept the first request nor repeated.
  window.StartDeviceReturnTimer(std::chrono::milliseconds(10));
  window.StartDeviceReturnTimer(std::chrono::milliseconds(150));
  pumpFor(60);
  EXPECT_EQ(fired, 0);
  pumpFor(600);
  EXPECT_EQ(fired, 1);
  window.Destroy();
}

TEST_F(Win32UpdaterAppTest, BrowseChangesPathAndSettingOnlyWhenConfirmed) {
  Start();
  Window().SetPathText("C:\\old\\keep.dfw");

  // A cancelled dialog leaves both the path field and the stored setting as they were.
  fileDialogAnswer_ = std::nullopt;
  SendMessageW(Control(IDC_BROWSE), BM_CLICK, 0, 0);
  EXPECT_EQ(Window().GetPathText(), "C:\\old\\keep.dfw");
  // No path has been stored yet, so the setting reads back empty.
  EXPECT_EQ(ReadHexPath(SettingsPath()), "");

  // A name with non-ASCII UTF-8 bytes checks that the path reaches the field and the setting
  // unchanged through the wide-text conversions.
  fileDialogAnswer_ = "D:\\firmware\\K75 \xE6\x96\xB0.hex";
  SendMessageW(Control(IDC_BROWSE), BM_CLICK, 0, 0);
  EXPECT_EQ(Window().GetPathText(), *fileDialogAnswer_);
  EXPECT_EQ(ReadHexPath(SettingsPath()), *fileDialogAnswer_);
}

TEST_F(Win32UpdaterAppTest, GetVersionButtonLogsTheDevicesVersion) {
  Start("version=4.5.6");
  SendMessageW(Control(IDC_GET_VERSION), BM_CLICK, 0, 0);
  // Nothing is pumped after the click: the version line is in the log's rows as soon as
  // SendMessageW returns.
  EXPECT_TRUE(HasLogLineEndingWith("Device firmware version: 4.5.6\r\n"));
}

// Made larger than its template, the window gives the room to the log and the path field; the
// buttons keep to their edges. It is never made smaller than the template.
TEST_F(Win32UpdaterAppTest, ControlsFollowTheEdgesOfALargerWindow) {
  Start();
  const HWND window = Window().Handle();
  // A control's rectangle in the dialog's client coordinates, so moves of the frame itself do not
  // show in the comparisons.
  const auto placeOf = [&](int id) {
    RECT rect{};
    GetWindowRect(Control(id), &rect);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  };
  const RECT log = placeOf(IDC_LOG_LIST);
  const RECT path = placeOf(IDC_FIRMWARE_PATH);
  const RECT browse = placeOf(IDC_BROWSE);
  const RECT update = placeOf(IDC_UPDATE);
  const RECT devices = placeOf(IDC_DEVICE_LIST);
  const RECT label = placeOf(IDC_FIRMWARE_LABEL);
  RECT outer{};
  GetWindowRect(window, &outer);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;

  // 120 wider and 80 taller: the log takes both, the path field takes the width, and the buttons
  // move with the right edge, Update with the bottom edge as well.
  SetWindowPos(window, nullptr, 0, 0, width + 120, height + 80, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(placeOf(IDC_LOG_LIST).right - log.right, 120);
  EXPECT_EQ(placeOf(IDC_LOG_LIST).bottom - log.bottom, 80);
  EXPECT_EQ(placeOf(IDC_FIRMWARE_PATH).right - path.right, 120);
  EXPECT_EQ(placeOf(IDC_FIRMWARE_PATH).top, path.top);
  EXPECT_EQ(placeOf(IDC_BROWSE).left - browse.left, 120);
  EXPECT_EQ(placeOf(IDC_UPDATE).left - update.left, 120);
  EXPECT_EQ(placeOf(IDC_UPDATE).top - update.top, 80);
  // The device list and the path share the top row's extra width.
  EXPECT_EQ(placeOf(IDC_DEVICE_LIST).left, devices.left);
  // The top row's 120 extra pixels are split 60 and 60: the device list widens by 60 and the label
  // and path field shift right by the same 60.
  EXPECT_EQ(placeOf(IDC_DEVICE_LIST).right - devices.right, 60);
  EXPECT_EQ(placeOf(IDC_FIRMWARE_LABEL).left - label.left, 60);
  EXPECT_EQ(placeOf(IDC_FIRMWARE_PATH).left - path.left, 60);

  // Asking for 50 less each way leaves the window at its template size and the log where it was.
  SetWindowPos(window, nullptr, 0, 0, width - 50, height - 50, SWP_NOMOVE | SWP_NOZORDER);
  GetWindowRect(window, &outer);
  EXPECT_EQ(outer.right - outer.left, width);
  EXPECT_EQ(outer.bottom - outer.top, height);
  EXPECT_EQ(placeOf(IDC_LOG_LIST).right, log.right);
}

TEST_F(Win32UpdaterAppTest, WindowComesFromTheTemplatesWithTheirTexts) {
  Start();
  const HWND window = Window().Handle();
  EXPECT_EQ(WindowText(window), "Halvane Firmware Updater V1.01");
  EXPECT_EQ(WindowText(Control(IDC_NOTE)), "Note: Please update the keyboard/mouse in cable mode");
  EXPECT_EQ(WindowText(Control(IDC_UPDATE)), "Update");
  EXPECT_EQ(WindowText(Control(IDC_BROWSE)), "Browse...");
  EXPECT_EQ(WindowText(Control(IDC_GET_VERSION)), "Get Version");
  EXPECT_EQ(Window().NoteTextColour(), RGB(10, 120, 230));
  // The log list holds no strings of its own, which keeps a long log quick.
  const LONG_PTR listStyle = GetWindowLongPtrW(Control(IDC_LOG_LIST), GWL_STYLE);
  // The mask checks two flags set and one clear: no data, fixed owner-draw, and no strings kept by
  // the control.
  EXPECT_EQ(listStyle & (LBS_NODATA | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS),
            LBS_NODATA | LBS_OWNERDRAWFIXED);
  // Every link button shows its picture, with a tooltip for it; the chosen device has one too,
  // with its whole name and path.
  EXPECT_EQ(SendMessageW(Window().ToolTips(), TTM_GETTOOLCOUNT, 0, 0), 8);
  for (size_t i = 0; i < kLinkButtonCount; ++i)
    EXPECT_NE(Window().LinkButton(i).Picture(), nullptr) << i;
}

// Tab goes through the window as it reads: the top row from left to right, the buttons, the
// log, the links, and round again.
TEST_F(Win32UpdaterAppTest, TabFollowsTheLayout) {
  Start();
  const std::vector<int> expected = {
      IDC_DEVICE_LIST,    IDC_FIRMWARE_PATH, IDC_BROWSE,        IDC_UPDATE,       IDC_GET_VERSION,
      IDC_LOG_LIST,       IDC_LINK_HOME,     IDC_LINK_FACEBOOK, IDC_LINK_YOUTUBE, IDC_LINK_TWITTER,
      IDC_LINK_INSTAGRAM, IDC_LINK_DISCORD,  IDC_LINK_GITHUB};
  std::vector<int> order;
  // The walk stops at a null, on returning to the first control, or once it has one entry more
  // than expected, so a cycle that never comes back to the start cannot loop forever.
  HWND stop = Control(IDC_DEVICE_LIST);
  do {
    order.push_back(GetDlgCtrlID(stop));
    stop = GetNextDlgTabItem(Window().Handle(), stop, FALSE);
  } while (stop != nullptr && stop != Control(IDC_DEVICE_LIST) && order.size() <= expected.size());
  EXPECT_EQ(order, expected);
}

// An owner-drawn control shows the focus only if it draws it.
TEST_F(Win32UpdaterAppTest, LinkButtonsAndTheLogDrawTheFocus) {
  Start();
  const HDC screen = GetDC(nullptr);
  const HDC dc = CreateCompatibleDC(screen);
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, 40, 40);
  const HGDIOBJ old = SelectObject(dc, bitmap);
  // Fills the 40x40 bitmap white, lets the given DrawItem paint a 40x16 item, and returns those
  // 640 pixels row by row.
  const auto draw = [&](auto&& drawItem, UINT state, UINT action) {
    RECT all{0, 0, 40, 40};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DRAWITEMSTRUCT item{};
    item.itemID = 0;
    item.itemAction = action;
    item.itemState = state;
    item.hDC = dc;
    item.rcItem = RECT{0, 0, 40, 16};
    item.hwndItem = Control(IDC_LINK_HOME);
    drawItem(item);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 40; ++x)
        pixels.push_back(GetPixel(dc, x, y));
    }
    return pixels;
  };
  const auto button = [&](const DRAWITEMSTRUCT& item) {
    Window().LinkButton(0).DrawItem(item, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  };
  // The same item drawn with and without ODS_FOCUS must differ, or the focus would not be visible.
  EXPECT_NE(draw(button, ODS_FOCUS, ODA_DRAWENTIRE), draw(button, 0, ODA_DRAWENTIRE));

  Window().LogList().Append(L"a line", 0);
  const auto row = [&](const DRAWITEMSTRUCT& item) { Window().LogList().DrawItem(item); };
  EXPECT_NE(draw(row, ODS_FOCUS, ODA_DRAWENTIRE), draw(row, 0, ODA_DRAWENTIRE));
  // The list asks for the focus alone as it moves.
  EXPECT_NE(draw(row, ODS_FOCUS, ODA_FOCUS), std::vector<COLORREF>(40 * 16, RGB(255, 255, 255)));

  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
}

// The About entry is on the title-bar menu and opens the About box modally; OK closes it and
// the window goes on.
TEST_F(Win32UpdaterAppTest, AboutOnTheTitleBarMenuOpensTheAboutBox) {
  Start();
  const HMENU menu = GetSystemMenu(Window().Handle(), FALSE);
  wchar_t text[64] = {};
  ASSERT_GT(GetMenuStringW(menu, IDM_ABOUTBOX, text, 64, MF_BYCOMMAND), 0);
  EXPECT_EQ(WideToUtf8(text), "About(&A)...");

  // Static because the timer callback is a captureless lambda passed as a TIMERPROC and cannot
  // reach locals.
  static std::string seenTitle;
  static std::string seenText;
  seenTitle.clear();
  seenText.clear();
  // Runs inside the About box's own loop: reads it and presses OK.
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
    const HWND about = FindWindowW(nullptr, L"About Halvane Firmware Updater");
    if (about == nullptr || !IsWindowVisible(about))
      return;
    seenTitle = WindowText(about);
    EnumChildWindows(
        about,
        [](HWND child, LPARAM) -> BOOL {
          if (const std::string text = WindowText(child); text.find("V1.00") != std::string::npos)
            seenText = text;
          return TRUE;
        },
        0);
    PostMessageW(about, WM_COMMAND, IDOK, 0);
  });
  // This send returns only once the modal About box has closed, which the timer's posted OK brings
  // about.
  SendMessageW(Window().Handle(), WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
  KillTimer(nullptr, timer);
  EXPECT_EQ(seenTitle, "About Halvane Firmware Updater");
  EXPECT_EQ(seenText, "Halvane Firmware Updater\xEF\xBC\x8CV1.00");
  EXPECT_TRUE(IsWindowVisible(Window().Handle()));
  EXPECT_FALSE(app_->Finished());
}

TEST_F(Win32UpdaterAppTest, FailedNotificationsEndBeforeTheWindowShows) {
  bus_ = MakeSimulatedBus(SimulationSettings{}, SystemClock::Instance());
  // With notifications failing, InitInstance reports failure through the recorded message box
  // before any window is created, and the application counts as finished.
  bus_->SetNotificationsFail(true);
  StartOn(*bus_);
  EXPECT_FALSE(initialised_);
  EXPECT_EQ(messageBoxes_, std::vector<std::string>{"HID inition failed\xEF\xBC\x81"});
  EXPECT_EQ(Window().Handle(), nullptr);
  EXPECT_TRUE(app_->Finished());
}

}  // namespace
}  // namespace halvane
