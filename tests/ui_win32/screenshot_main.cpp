// Shows the Win32 dialog during or after an update on an emulated keyboard and saves the
// window, frame included, as the screen shows it. Run under Wine with a display
// (scripts/screenshot-windows.sh):
//   halvane_screenshot_windows running|completed|failed <out.png>
//     running    the middle of an update
//     completed  a completed update, once the keyboard is back with its new version
//     failed     the end of an update whose cable was pulled while the firmware was written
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
#include "ui/win32/win32_updater_app.h"

namespace {

// Serves the window until `done` holds or `limitMs` has passed.
bool PumpUntil(halvane::Win32UpdaterApp& app, auto done, ULONGLONG limitMs) {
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
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "running" && mode != "completed" && mode != "failed") {
    std::fprintf(stderr, "usage: %s running|completed|failed <out.png>\n", argv[0]);
    return 2;
  }
  const char* const out = argv[2];
  halvane::SetTraceEnabled(false);
  const std::filesystem::path work =
      std::filesystem::temp_directory_path() / "halvane-screenshot-windows";
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  const std::filesystem::path firmware = work / "HV-K75_1.0.3.bin";
  std::ofstream(firmware, std::ios::binary) << halvane::test::RawFirmware("HV-K75", "1.0.3", 6000);

  std::string error;
  const std::optional<halvane::SimulationSettings> settings = halvane::ParseSimulationSettings(
      mode == "failed" ? "latency-ms=1,pull-after=220" : "latency-ms=3", &error);
  if (!settings) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  halvane::Clock& clock = halvane::SystemClock::Instance();
  auto bus = halvane::MakeSimulatedBus(*settings, clock);
  auto app = std::make_unique<halvane::Win32UpdaterApp>(
      GetModuleHandleW(nullptr), *bus, clock,
      halvane::WideToUtf8((work / "setting.ini").wstring()));
  if (!app->InitInstance())
    return 1;
  halvane::Win32MainDialog& window = app->Window();
  SetWindowPos(window.Handle(), nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  window.SetPathText(halvane::WideToUtf8(firmware.wstring()));
  SendMessageW(window.Control(halvane::IDC_UPDATE), BM_CLICK, 0, 0);

  const HWND progress = window.Control(halvane::IDC_PROGRESS);
  const HWND devices = window.Control(halvane::IDC_DEVICE_LIST);
  halvane::UpdateSession& session = app->Controller().Session();
  const bool reached = PumpUntil(
      *app,
      [&] {
        const LRESULT high = SendMessageW(progress, PBM_GETRANGE, FALSE, 0);
        if (high < 1000)
          return false;
        if (mode == "running")
          return SendMessageW(progress, PBM_GETPOS, 0, 0) >= high * 45 / 100;
        // The worker's end gives the Update button back; a completed update then waits for
        // the keyboard's return and its new version.
        const bool ended =
            !session.Running() && IsWindowEnabled(window.Control(halvane::IDC_UPDATE));
        if (mode == "failed")
          return ended;
        return ended && SendMessageW(devices, CB_GETCOUNT, 0, 0) > 0 && !session.AwaitingDevice();
      },
      120000);
  if (!reached) {
    std::fprintf(stderr, "the update did not reach what the picture shows\n");
    return 1;
  }
  // Let every control paint what it has before the picture is taken.
  (void)PumpUntil(
      *app, [] { return false; }, 300);
  RedrawWindow(window.Handle(), nullptr, nullptr,
               RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  const std::optional<halvane::GdiplusPicture> picture =
      halvane::GdiplusPicture::CaptureWindow(window.Handle());
  const bool saved = picture && picture->SavePng(halvane::Utf8ToWide(out).c_str());
  // Closing mid-transfer asks first; the picture is taken, so it closes.
  window.SetQuestionRunner([](const std::string&, halvane::DialogView::Answer) {
    return halvane::DialogView::Answer::Yes;
  });
  SendMessageW(window.Handle(), WM_CLOSE, 0, 0);
  app.reset();
  std::filesystem::remove_all(work);
  if (!saved) {
    std::fprintf(stderr, "cannot write %s\n", out);
    return 1;
  }
  return 0;
}
