// Shows the Win32 dialog in the middle of an update on an emulated keyboard and saves the
// window, frame included, as the screen shows it. Run under Wine with a display
// (scripts/screenshot-windows.sh):  halvane_screenshot_windows <out.png>
#include "ui/win32/windows_api.h"  // first: see there

#include <commctrl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/trace.h"
#include "base/wide_text.h"
#include "hid/sim/simulation_settings.h"
#include "raw_firmware.h"
#include "ui/dialog_view.h"
#include "ui/main_dialog_controller.h"
#include "ui/win32/gdiplus_picture.h"
#include "ui/win32/win32_main_dialog.h"
#include "ui/win32/win32_upgrade_app.h"

namespace {

// Serves the window until `done` holds or `limitMs` has passed.
bool PumpUntil(halvane::Win32UpgradeApp& app, auto done, ULONGLONG limitMs) {
  const ULONGLONG end = GetTickCount64() + limitMs;
  while (!done()) {
    if (GetTickCount64() > end)
      return false;
    app.PumpPending();
    MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <out.png>\n", argv[0]);
    return 2;
  }
  halvane::SetTraceEnabled(false);
  const std::filesystem::path work =
      std::filesystem::temp_directory_path() / "halvane-screenshot-windows";
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  const std::filesystem::path firmware = work / "HV-K75_1.0.3.bin";
  std::ofstream(firmware, std::ios::binary) << halvane::test::RawFirmware("HV-K75", "1.0.3", 6000);

  std::string error;
  const std::optional<halvane::SimulationSettings> settings =
      halvane::ParseSimulationSettings("latency-ms=3", &error);
  if (!settings) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  halvane::Clock& clock = halvane::SystemClock::Instance();
  auto bus = halvane::MakeSimulatedBus(*settings, clock);
  auto app = std::make_unique<halvane::Win32UpgradeApp>(
      GetModuleHandleW(nullptr), *bus, clock,
      halvane::WideToUtf8((work / "setting.ini").wstring()));
  if (!app->InitInstance())
    return 1;
  halvane::Win32MainDialog& window = app->Window();
  SetWindowPos(window.Handle(), nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  window.SetPathText(halvane::WideToUtf8(firmware.wstring()));
  SendMessageW(window.Control(halvane::IDC_UPDATE), BM_CLICK, 0, 0);

  const HWND progress = window.Control(halvane::IDC_PROGRESS);
  const bool going = PumpUntil(
      *app,
      [&] {
        const LRESULT high = SendMessageW(progress, PBM_GETRANGE, FALSE, 0);
        return high >= 1000 && SendMessageW(progress, PBM_GETPOS, 0, 0) >= high * 45 / 100;
      },
      120000);
  if (!going) {
    std::fprintf(stderr, "the update did not get going\n");
    return 1;
  }
  // Let every control paint what it has before the picture is taken.
  (void)PumpUntil(
      *app, [] { return false; }, 300);
  RedrawWindow(window.Handle(), nullptr, nullptr,
               RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  const std::optional<halvane::GdiplusPicture> picture =
      halvane::GdiplusPicture::CaptureWindow(window.Handle());
  const bool saved = picture && picture->SavePng(halvane::Utf8ToWide(argv[1]).c_str());
  // Closing mid-transfer asks first; the picture is taken, so it closes.
  window.SetQuestionRunner([](const std::string&, halvane::DialogView::Answer) {
    return halvane::DialogView::Answer::Yes;
  });
  SendMessageW(window.Handle(), WM_CLOSE, 0, 0);
  app.reset();
  std::filesystem::remove_all(work);
  if (!saved) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
