#pragma once

#include "ui/win32/windows_api.h"

#include <atomic>
#include <memory>
#include <string>

#include "base/clock.h"
#include "hid/hid_backend.h"
#include "ui/win32/gdiplus_picture.h"
#include "ui/win32/win32_main_dialog.h"

namespace halvane {

class MainDialogController;

// The application object: starts the common controls and GDI+, builds the main window and the
// dialog's logic over one HID backend, and serves the window's messages. The worker's messages
// reach the UI thread as a message posted to the window (the link's wake-up), device events
// through the backend's notification window (Windows) or as a message posted by a wait on its
// event handle (the emulated bus), so both are served in modal loops too; closing the window
// stops the logic (joining a running update) while every control still exists, then destroys
// it.
class Win32UpdaterApp {
 public:
  Win32UpdaterApp(HINSTANCE instance, HidBackend& backend, Clock& clock, std::string settingsPath);
  ~Win32UpdaterApp();
  Win32UpdaterApp(const Win32UpdaterApp&) = delete;
  Win32UpdaterApp& operator=(const Win32UpdaterApp&) = delete;

  // Creates and shows the window. False when HID notifications could not be started: the
  // message box has been shown, no window is left, and the program ends.
  [[nodiscard]] bool InitInstance();
  // Stops the logic and destroys the window. Idempotent.
  void ExitInstance();

  // Serves messages until the window has gone. The program's loop.
  void Run();
  // One message as the loop serves it (tests drive the window through this).
  void ProcessMessage(MSG& message);
  // Serves every message waiting now, without blocking. Returns how many there were.
  size_t PumpPending();
  [[nodiscard]] bool Finished() const { return finished_; }

  // The backend's notifications call this (WindowsHidBackend::SetEventsQueuedCallback).
  void ProcessHidEvents();

  [[nodiscard]] Win32MainDialog& Window() { return *window_; }
  [[nodiscard]] MainDialogController& Controller() { return *controller_; }

 private:
  void OnClose();
  // A wait of the thread pool on the backend's event handle, once: it posts kHidEventsMessage,
  // whose handler takes the events and waits again. Nothing when the handle is not Valid().
  void WatchHidEvents();
  void StopWatchingHidEvents();
  static void CALLBACK OnHidEventsSignalled(void* app, BOOLEAN timedOut);

  GdiplusSession gdiplus_;
  std::unique_ptr<Win32MainDialog> window_;
  std::unique_ptr<MainDialogController> controller_;
  // Read by the worker's wake-up: where to post.
  std::atomic<HWND> wakeWindow_{nullptr};
  HANDLE hidWait_ = nullptr;  // the registered wait, while there is one
  bool exited_ = false;
  bool finished_ = false;
};

}  // namespace halvane
