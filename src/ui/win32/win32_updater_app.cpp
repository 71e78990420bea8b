#include "ui/win32/win32_updater_app.h"

#include <commctrl.h>

#include "ui/main_dialog_controller.h"

namespace halvane {

Win32UpdaterApp::Win32UpdaterApp(HINSTANCE instance, HidBackend& backend, Clock& clock,
                                 std::string settingsPath)
    : window_(std::make_unique<Win32MainDialog>(instance)),
      controller_(std::make_unique<MainDialogController>(*window_, backend, clock,
                                                         std::move(settingsPath))) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  // Before any other thread can use the link: a worker's message wakes the window, whose
  // procedure handles it on this thread, in the application's loop and in any modal one (the
  // file dialog, a message box, the About box) alike.
  controller_->Link().SetWakeCallback([this] {
    if (const HWND window = wakeWindow_.load())
      PostMessageW(window, Win32MainDialog::kLinkWakeMessage, 0, 0);
  });
}

Win32UpdaterApp::~Win32UpdaterApp() {
  ExitInstance();
}

bool Win32UpdaterApp::InitInstance() {
  MainDialogController* dialog = controller_.get();
  Win32DialogActions actions;
  actions.initDialog = [this, dialog] {
    wakeWindow_.store(window_->Handle());
    return dialog->OnInitDialog();
  };
  actions.update = [dialog] { dialog->OnUpdateClicked(); };
  actions.browse = [dialog] { dialog->OnBrowseClicked(); };
  actions.getVersion = [dialog] { dialog->OnGetVersion(); };
  actions.deviceSelected = [dialog](int index) { dialog->OnDeviceSelected(index); };
  actions.close = [this] { OnClose(); };
  actions.copyLog = [dialog] { dialog->OnCopyLog(); };
  actions.copyLogRows = [dialog] { dialog->OnCopyLogRows(); };
  actions.saveLog = [dialog] { dialog->OnSaveLog(); };
  actions.linkWake = [this] {
    if (!exited_)
      controller_->Link().DispatchPending();
  };
  actions.hidEvents = [this] {
    // The wait fired once and is over: take what it announced, then wait again, so that an
    // event that comes meanwhile finds the manual-reset handle signalled.
    StopWatchingHidEvents();
    ProcessHidEvents();
    WatchHidEvents();
  };
  actions.deviceReturnTimer = [this] {
    if (!exited_)
      controller_->OnDeviceReturnTimer();
  };
  if (!window_->Create(std::move(actions))) {
    wakeWindow_.store(nullptr);
    exited_ = true;
    finished_ = true;
    controller_->OnDestroy();
    return false;
  }
  WatchHidEvents();
  return true;
}

void Win32UpdaterApp::WatchHidEvents() {
  const WaitHandle events = controller_->HidEventHandle();
  if (exited_ || hidWait_ != nullptr || !events.Valid())
    return;
  if (!RegisterWaitForSingleObject(&hidWait_, events.Handle(), &OnHidEventsSignalled, this,
                                   INFINITE, WT_EXECUTEONLYONCE)) {
    hidWait_ = nullptr;
  }
}

void Win32UpdaterApp::StopWatchingHidEvents() {
  if (hidWait_ == nullptr)
    return;
  // Waits for a callback still running, which only posts.
  UnregisterWaitEx(hidWait_, INVALID_HANDLE_VALUE);
  hidWait_ = nullptr;
}

void CALLBACK Win32UpdaterApp::OnHidEventsSignalled(void* app, BOOLEAN /*timedOut*/) {
  if (const HWND window = static_cast<Win32UpdaterApp*>(app)->wakeWindow_.load())
    PostMessageW(window, Win32MainDialog::kHidEventsMessage, 0, 0);
}

void Win32UpdaterApp::ExitInstance() {
  if (!exited_) {
    exited_ = true;
    wakeWindow_.store(nullptr);
    StopWatchingHidEvents();
    // Releases a worker waiting in a send and joins it, before any control it reports to goes.
    controller_->OnDestroy();
  }
  window_->Destroy();
  finished_ = true;
}

void Win32UpdaterApp::OnClose() {
  // While the firmware is being written the user is asked first; keeping the update keeps
  // the window.
  if (!exited_ && !controller_->OnCloseRequested())
    return;
  ExitInstance();
}

void Win32UpdaterApp::ProcessHidEvents() {
  if (!exited_)
    controller_->ProcessHidEvents();
}

void Win32UpdaterApp::ProcessMessage(MSG& message) {
  if (window_->PreTranslateMessage(message))
    return;
  const HWND dialog = window_->Handle();
  if (dialog != nullptr && IsDialogMessageW(dialog, &message))
    return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

size_t Win32UpdaterApp::PumpPending() {
  size_t served = 0;
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    ++served;
    if (message.message == WM_QUIT) {
      // Not ours to take: leave it for whoever asked the thread to end.
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    ProcessMessage(message);
  }
  return served;
}

void Win32UpdaterApp::Run() {
  MSG message;
  while (!finished_) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1)
      break;
    ProcessMessage(message);
  }
}

}  // namespace halvane
