/*
 * Runs the program's main window as a modeless dialog built from a resource template. Create
 * passes this object through WM_INITDIALOG; DialogProcedure stores it in DWLP_USER and routes
 * later messages to HandleMessage, which turns commands, timers and the program's own messages
 * into the callbacks in actions_. OnInitDialog wires up the log list, progress bar, tooltip
 * control and link buttons, lays them out for the window's DPI and records each anchored control's
 * rectangle at the starting size, so OnSize can move controls by how much the client area has
 * grown. The other methods let the dialog's logic set texts, progress, device choices and log
 * rows, use the clipboard and ask questions; the yes/no question, message box and file dialogs can
 * each be replaced by a runner.
 */
#include "ui/win32/win32_main_dialog.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <climits>

#include "base/trace.h"
#include "base/wide_text.h"
#include "ui/tab_order.h"
#include "ui/win32/gdiplus_picture.h"
#include "ui/win32/resource_ids.h"
#include "ui/win32/win32_about_dlg.h"
#include "ui/win32/win32_clipboard.h"
#include "ui/win32/win32_file_dialog.h"

namespace halvane {
namespace {

// The resource script cannot read dialog_view.h; the numbers must agree.
static_assert(RC_UPDATE == IDC_UPDATE && RC_LOG_LIST == IDC_LOG_LIST &&
              RC_FIRMWARE_PATH == IDC_FIRMWARE_PATH && RC_NOTE == IDC_NOTE &&
              RC_BROWSE == IDC_BROWSE && RC_PROGRESS == IDC_PROGRESS &&
              RC_GET_VERSION == IDC_GET_VERSION && RC_LINK_HOME == IDC_LINK_HOME &&
              RC_LINK_FACEBOOK == IDC_LINK_FACEBOOK && RC_LINK_YOUTUBE == IDC_LINK_YOUTUBE &&
              RC_LINK_TWITTER == IDC_LINK_TWITTER && RC_LINK_INSTAGRAM == IDC_LINK_INSTAGRAM &&
              RC_LINK_DISCORD == IDC_LINK_DISCORD && RC_LINK_GITHUB == IDC_LINK_GITHUB &&
              RC_DEVICE_LIST == IDC_DEVICE_LIST && RC_FIRMWARE_LABEL == IDC_FIRMWARE_LABEL);

// Title of every message box and yes/no question shown from here.
constexpr wchar_t kMessageBoxCaption[] = L"halvane-updater";
// The log list's menu.
constexpr UINT kMenuCopyLog = 1;
constexpr UINT kMenuSaveLog = 2;

// A system colour brush is shared and must never be deleted, so fetching it afresh on each
// WM_DRAWITEM and WM_CTLCOLORSTATIC costs nothing to clean up.
HBRUSH DialogBrush() {
  return GetSysColorBrush(COLOR_3DFACE);
}

// Relies on the link buttons' ids forming one unbroken range from IDC_LINK_HOME to
// IDC_LINK_GITHUB.
bool IsLinkButton(int id) {
  return id >= IDC_LINK_HOME && id <= IDC_LINK_GITHUB;
}

}  // namespace

Win32MainDialog::Win32MainDialog(HINSTANCE instance) : instance_(instance) {}

// Destroys the window if it is still open, so no message reaches this object once it is gone;
// WM_NCDESTROY then clears the pointer kept in the window.
Win32MainDialog::~Win32MainDialog() {
  Destroy();
}

// CreateDialogParamW delivers WM_INITDIALOG before it returns, so initFailed_ already holds the
// outcome of actions_.initDialog when it is checked here. On that failure the window is destroyed
// before it was ever shown, and false is returned.
bool Win32MainDialog::Create(Win32DialogActions actions) {
  actions_ = std::move(actions);
  initFailed_ = false;
  const HWND dialog = CreateDialogParamW(instance_, MAKEINTRESOURCEW(IDD_MAIN_DIALOG), nullptr,
                                         DialogProcedure, reinterpret_cast<LPARAM>(this));
  if (dialog == nullptr)
    return false;
  if (initFailed_) {
    Destroy();
    return false;
  }
  // The template leaves the window hidden, so that a failed start never shows it.
  ShowWindow(dialog, SW_SHOWNORMAL);
  UpdateWindow(dialog);
  return true;
}

void Win32MainDialog::Destroy() {
  // dialog_ becomes nullptr in WM_NCDESTROY, so a second call, or the destructor after the window
  // has closed, does nothing.
  if (dialog_ != nullptr)
    DestroyWindow(dialog_);
}

HWND Win32MainDialog::Control(int controlId) const {
  return dialog_ != nullptr ? GetDlgItem(dialog_, controlId) : nullptr;
}

INT_PTR CALLBACK Win32MainDialog::DialogProcedure(HWND dialog, UINT message, WPARAM wParam,
                                                  LPARAM lParam) {
  // WM_INITDIALOG is the first message that carries the object, as the lParam given to
  // CreateDialogParamW; saving it in DWLP_USER lets every later message find it.
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<Win32MainDialog*>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    self->dialog_ = dialog;
    return self->OnInitDialog();
  }
  auto* self = reinterpret_cast<Win32MainDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
  // Messages that arrive before WM_INITDIALOG, or after WM_NCDESTROY clears the slot, get the
  // system's default handling.
  if (self == nullptr)
    return FALSE;
  return self->HandleMessage(message, wParam, lParam);
}

// Order matters: the link buttons must be attached before ApplyDpiLayoutFor reads and moves them,
// and RecordAnchoredControls runs after that layout, so the rectangles it keeps are the final ones
// at the starting size.
BOOL Win32MainDialog::OnInitDialog() {
  AddAboutToSystemMenu();
  // Both icons are loaded at the system's large and small icon sizes and are destroyed in
  // WM_NCDESTROY.
  icon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                        GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                                        LR_DEFAULTCOLOR));
  smallIcon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  SendMessageW(dialog_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessageW(dialog_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));

  logList_.Attach(Control(IDC_LOG_LIST));
  progressBar_.Attach(Control(IDC_PROGRESS));
  // A tooltip control owned by the dialog; the link buttons and the device list register their
  // tools with it.
  toolTips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog_,
                              nullptr, instance_, nullptr);
  const auto& targets = LinkTargets();
  for (size_t i = 0; i < kLinkButtonCount; ++i)
    linkButtons_[i].Attach(Control(targets[i].controlId), targets[i], toolTips_);
  ApplyDpiLayoutFor(WindowDpi(dialog_));
  RecordAnchoredControls();
  // Tab follows the controls' order among the dialog's children: put it in the layout's order.
  HWND previous = HWND_TOP;
  for (const int id : MainDialogTabOrder()) {
    const HWND control = Control(id);
    if (control == nullptr)
      continue;
    SetWindowPos(control, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    previous = control;
  }
  // The range the logic gives replaces this before any position is shown.
  SendMessageW(Control(IDC_PROGRESS), PBM_SETRANGE32, 0, 100);

  // A failing initDialog only sets initFailed_; Create reads it and destroys the window once
  // CreateDialogParamW returns.
  if (actions_.initDialog && !actions_.initDialog()) {
    initFailed_ = true;
    return TRUE;
  }
  return TRUE;  // the system puts the focus on the first control
}

INT_PTR Win32MainDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of a WM_SYSCOMMAND code, so they are masked off before
      // the comparison.
      if ((wParam & 0xFFF0) == IDM_ABOUTBOX) {
        Win32AboutDlg::DoModal(instance_, dialog_);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      if (actions_.close) {
        actions_.close();
      } else {
        Destroy();
      }
      return TRUE;
    case WM_DRAWITEM: {
      const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // The log list is found by its id and a link button by its handle; any other owner-drawn
      // item is left as it is.
      if (item.CtlID == static_cast<UINT>(IDC_LOG_LIST)) {
        logList_.DrawItem(item);
      } else if (Win32ImageLinkButton* button = LinkButtonOf(item.hwndItem)) {
        button->DrawItem(item, DialogBrush());
      }
      return TRUE;
    }
    case WM_CTLCOLORSTATIC:
      // Only the note gets its own text colour; with a transparent background its text sits on the
      // dialog brush returned here.
      if (reinterpret_cast<HWND>(lParam) == Control(IDC_NOTE)) {
        const auto dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, noteTextColour_);
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<INT_PTR>(DialogBrush());
      }
      return FALSE;
    case WM_SETCURSOR:
      if (LinkButtonOf(reinterpret_cast<HWND>(wParam)) != nullptr) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        // A dialog procedure hands its message result back through DWLP_MSGRESULT; TRUE there
        // keeps the system from setting the arrow cursor after this.
        SetWindowLongPtrW(dialog_, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      return FALSE;
    case WM_SIZE:
      // A minimised window reports a zero client size; skipping it keeps the controls from being
      // squeezed to nothing.
      if (wParam != SIZE_MINIMIZED)
        OnSize(LOWORD(lParam), HIWORD(lParam));
      return FALSE;
    case WM_GETMINMAXINFO:
      // minimumWindow_ is set only by RecordAnchoredControls, so until then the system's own
      // minimum holds; after it, the starting window size is the smallest the user can drag to.
      if (minimumWindow_.cx > 0) {
        auto& info = *reinterpret_cast<MINMAXINFO*>(lParam);
        info.ptMinTrackSize = POINT{minimumWindow_.cx, minimumWindow_.cy};
        return TRUE;
      }
      return FALSE;
    case WM_CONTEXTMENU:
      if (reinterpret_cast<HWND>(wParam) == logList_.Handle()) {
        // A menu opened from the keyboard arrives with (-1, -1), which OnLogContextMenu handles.
        OnLogContextMenu(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return TRUE;
      }
      return FALSE;
    case WM_TIMER:
      if (wParam == kDeviceReturnTimer) {
        // Once: a window timer repeats until it is killed.
        KillTimer(dialog_, kDeviceReturnTimer);
        if (actions_.deviceReturnTimer)
          actions_.deviceReturnTimer();
      }
      return TRUE;
    // The program's own messages, each handed to its callback when one is set.
    case kLinkWakeMessage:
      if (actions_.linkWake)
        actions_.linkWake();
      return TRUE;
    case kHidEventsMessage:
      if (actions_.hidEvents)
        actions_.hidEvents();
      return TRUE;
    case WM_NCDESTROY:
      // The last message the window receives: the timer is stopped, the object is unhooked from
      // the window and the icons it set are freed.
      KillTimer(dialog_, kDeviceReturnTimer);
      SetWindowLongPtrW(dialog_, DWLP_USER, 0);
      dialog_ = nullptr;
      toolTips_ = nullptr;  // owned by the dialog, destroyed with it
      if (icon_ != nullptr)
        DestroyIcon(icon_);
      if (smallIcon_ != nullptr)
        DestroyIcon(smallIcon_);
      icon_ = smallIcon_ = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

void Win32MainDialog::OnCommand(int id, int code) {
  // Calls an action only when one has been given.
  const auto run = [](const std::function<void()>& action) {
    if (action)
      action();
  };
  if (id == IDCANCEL) {
    // Cancel goes through WM_CLOSE, so Esc takes the same path as closing from the title bar.
    SendMessageW(dialog_, WM_CLOSE, 0, 0);
  } else if (id == IDC_UPDATE || id == IDOK) {
    if (code == BN_CLICKED)
      run(actions_.update);
  } else if (id == IDC_BROWSE) {
    if (code == BN_CLICKED)
      run(actions_.browse);
  } else if (id == IDC_GET_VERSION) {
    if (code == BN_CLICKED)
      run(actions_.getVersion);
  } else if (id == IDC_DEVICE_LIST) {
    // Only a changed selection counts; CB_GETCURSEL gives -1 when nothing is selected.
    if (code == CBN_SELCHANGE && actions_.deviceSelected)
      actions_.deviceSelected(
          static_cast<int>(SendMessageW(Control(IDC_DEVICE_LIST), CB_GETCURSEL, 0, 0)));
  } else if (IsLinkButton(id)) {
    if (code == BN_CLICKED) {
      if (Win32ImageLinkButton* button = LinkButtonOf(Control(id)))
        button->Open();
    }
  }
}

// Returns true when the key has been handled here; only key presses aimed at the dialog or one of
// its descendants are looked at.
bool Win32MainDialog::PreTranslateMessage(const MSG& message) {
  if (dialog_ == nullptr || message.message != WM_KEYDOWN)
    return false;
  if (message.hwnd != dialog_ && !IsChild(dialog_, message.hwnd))
    return false;
  // Enter anywhere in the dialog runs the update action instead of pressing a default button.
  if (message.wParam == VK_RETURN) {
    // An open device list takes its Enter to close itself with the choice.
    const HWND devices = Control(IDC_DEVICE_LIST);
    if ((message.hwnd == devices || IsChild(devices, message.hwnd)) &&
        SendMessageW(devices, CB_GETDROPPEDSTATE, 0, 0) != 0)
      return false;
    if (actions_.update)
      actions_.update();
    return true;
  }
  // GetKeyState gives Ctrl's state as of this message rather than the live keyboard, so the
  // shortcut matches the keys pressed with it.
  if (message.hwnd == logList_.Handle() && (GetKeyState(VK_CONTROL) & 0x8000) != 0) {
    if (message.wParam == 'A') {
      logList_.SelectAll();
      return true;
    }
    if (message.wParam == 'C') {
      if (actions_.copyLogRows)
        actions_.copyLogRows();
      return true;
    }
  }
  return false;
}

void Win32MainDialog::AddAboutToSystemMenu() {
  wchar_t text[64] = {};
  // Without the string resource no About item is added to the system menu.
  if (LoadStringW(instance_, IDS_ABOUTBOX, text, 64) <= 0)
    return;
  if (HMENU menu = GetSystemMenu(dialog_, FALSE)) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, text);
  }
}

void Win32MainDialog::OnLogContextMenu(POINT screen) {
  const HWND list = logList_.Handle();
  // Shift+F10 or the menu key report the position as (-1, -1).
  if (screen.x == -1 && screen.y == -1) {
    // From the keyboard: at the list's corner.
    RECT rect{};
    GetWindowRect(list, &rect);
    screen = POINT{rect.left + 8, rect.top + 8};
  }
  HMENU menu = CreatePopupMenu();
  // Copy is greyed when there are no rows, and Save when there is no saveLog action.
  AppendMenuW(menu, MF_STRING | (logList_.Rows().empty() ? MF_GRAYED : 0), kMenuCopyLog,
              L"Copy log");
  AppendMenuW(menu, MF_STRING | (actions_.saveLog ? 0 : MF_GRAYED), kMenuSaveLog,
              L"Save log\u2026");
  // TPM_RETURNCMD returns the chosen id instead of posting WM_COMMAND, and 0 when the menu is
  // dismissed, which matches neither item.
  const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON,
                                                       screen.x, screen.y, 0, dialog_, nullptr));
  DestroyMenu(menu);
  if (chosen == kMenuCopyLog && actions_.copyLog) {
    actions_.copyLog();
  } else if (chosen == kMenuSaveLog && actions_.saveLog) {
    actions_.saveLog();
  }
}

// A linear search over the fixed set of link buttons; any other window, or nullptr, gives nullptr.
Win32ImageLinkButton* Win32MainDialog::LinkButtonOf(HWND window) {
  if (window == nullptr)
    return nullptr;
  for (Win32ImageLinkButton& button : linkButtons_) {
    if (button.Handle() == window)
      return &button;
  }
  return nullptr;
}

// Before Create or after the window is gone there is nothing to attach the timer to, so the call
// is dropped.
void Win32MainDialog::StartDeviceReturnTimer(std::chrono::milliseconds delay) {
  if (dialog_ == nullptr)
    return;
  // Under USER_TIMER_MINIMUM the system waits that long anyway.
  const auto ms = std::clamp<std::chrono::milliseconds::rep>(delay.count(), USER_TIMER_MINIMUM,
                                                             USER_TIMER_MAXIMUM);
  // SetTimer with an id already running replaces that timer, so a new call restarts the wait.
  SetTimer(dialog_, kDeviceReturnTimer, static_cast<UINT>(ms), nullptr);
}

DialogView::Answer Win32MainDialog::AskYesNo(const std::string& text, Answer defaultAnswer) {
  // When questionRunner_ is set, it answers instead of the message box.
  if (questionRunner_)
    return questionRunner_(text, defaultAnswer);
  const std::wstring wide = Utf8ToWide(text);
  const UINT flags =
      MB_YESNO | MB_ICONQUESTION | (defaultAnswer == Answer::Yes ? MB_DEFBUTTON1 : MB_DEFBUTTON2);
  return MessageBoxW(MessageOwner(), wide.c_str(), kMessageBoxCaption, flags) == IDYES ? Answer::Yes
                                                                                       : Answer::No;
}

// The old tool is always removed first, so repeated calls never stack tooltips, and an empty text
// leaves none; the text registered stays in deviceToolTip_.
void Win32MainDialog::SetDeviceListToolTip(const std::string& text) {
  const HWND devices = Control(IDC_DEVICE_LIST);
  if (toolTips_ == nullptr || devices == nullptr)
    return;
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = dialog_;
  tool.uId = reinterpret_cast<UINT_PTR>(devices);
  SendMessageW(toolTips_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  deviceToolTip_ = Utf8ToWide(text);
  if (deviceToolTip_.empty())
    return;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.lpszText = deviceToolTip_.data();
  SendMessageW(toolTips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

HWND Win32MainDialog::MessageOwner() const {
  // A hidden dialog owns no message boxes or file dialogs; they are shown without an owner
  // instead.
  return dialog_ != nullptr && IsWindowVisible(dialog_) ? dialog_ : nullptr;
}

// Falls back to the window's device context and its vertical logical DPI when GetDpiForWindow is
// missing or returns 0.
int Win32MainDialog::WindowDpi(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  // Looked up once: systems before Windows 10 1607 do not have it.
  static const auto getDpiForWindow = [] {
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 != nullptr ? reinterpret_cast<GetDpiForWindowFunction>(reinterpret_cast<void*>(
                                   GetProcAddress(user32, "GetDpiForWindow")))
                             : nullptr;
  }();
  if (getDpiForWindow != nullptr) {
    if (const UINT dpi = getDpiForWindow(window); dpi != 0)
      return static_cast<int>(dpi);
  }
  HDC dc = GetDC(window);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(window, dc);
  return dpi;
}

void Win32MainDialog::ApplyDpiLayoutFor(int dpi) {
  // Reads each link button's rectangle where the template placed it, in dialog client coordinates,
  // for ComputeLinkLayout to scale for `dpi`.
  std::array<PixelRect, kLinkButtonCount> templateRects{};
  for (size_t i = 0; i < kLinkButtonCount; ++i) {
    RECT rect{};
    GetWindowRect(linkButtons_[i].Handle(), &rect);
    // A null source window means screen coordinates; the RECT is passed as its two corner POINTs.
    MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&rect), 2);
    templateRects[i] =
        PixelRect{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
  }
  const LinkButtonLayout layout = ComputeLinkLayout(dpi, templateRects);
  Trace("iDpi: %d, scale: %f\n", layout.dpi, layout.scale);
  for (size_t i = 0; i < kLinkButtonCount; ++i) {
    const PixelRect& rect = layout.rects[i];
    SetWindowPos(linkButtons_[i].Handle(), nullptr, rect.x, rect.y, rect.width, rect.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  for (size_t i = 0; i < kLinkButtonCount; ++i) {
    std::optional<GdiplusPicture> picture;
    // A button whose PNG fails to load, render or resample gets no picture and draws its caption
    // instead.
    if (auto png = GdiplusPicture::LoadPngResource(linkButtons_[i].Target()->pngResource)) {
      // Transparent white: smoothing at the edges then blends towards white, not black.
      if (auto rendered = png->RenderToBitmap(0x00FFFFFF))
        picture = rendered->Resampled(layout.scale);
    }
    Trace("SetScale: %f\n", layout.scale);
    linkButtons_[i].SetPicture(std::move(picture), layout.scale);
  }
}

// Takes the client and window sizes at this moment as the minimum, and keeps each anchored child's
// rectangle at that size; OnSize later adds the growth since then.
void Win32MainDialog::RecordAnchoredControls() {
  RECT client{};
  GetClientRect(dialog_, &client);
  minimumClient_ = SIZE{client.right, client.bottom};
  RECT window{};
  GetWindowRect(dialog_, &window);
  minimumWindow_ = SIZE{window.right - window.left, window.bottom - window.top};
  anchored_.clear();
  for (HWND child = GetWindow(dialog_, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    const ControlAnchors anchors = MainDialogAnchors(GetDlgCtrlID(child));
    if (anchors == ControlAnchors{})
      continue;  // stays where it is
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&rect), 2);
    anchored_.push_back(
        {child, PixelRect{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top},
         anchors});
  }
}

void Win32MainDialog::OnSize(int clientWidth, int clientHeight) {
  if (anchored_.empty())
    return;
  // Growth over the recorded size: a client 100 pixels wider than at the start gives extraWidth
  // 100, which AnchorRect uses to shift or stretch each control.
  const int extraWidth = clientWidth - minimumClient_.cx;
  const int extraHeight = clientHeight - minimumClient_.cy;
  // All moves are batched so the controls move together; if any DeferWindowPos fails the handle
  // becomes null, and the remaining moves are skipped.
  HDWP positions = BeginDeferWindowPos(static_cast<int>(anchored_.size()));
  for (const AnchoredControl& control : anchored_) {
    const PixelRect rect = AnchorRect(control.atMinimum, control.anchors, extraWidth, extraHeight);
    if (positions != nullptr) {
      positions = DeferWindowPos(positions, control.window, nullptr, rect.x, rect.y, rect.width,
                                 rect.height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  if (positions != nullptr)
    EndDeferWindowPos(positions);
  // The pictures and the labels that stay put are drawn afresh where controls moved off them.
  InvalidateRect(dialog_, nullptr, TRUE);
}

void Win32MainDialog::SetControlEnabled(int controlId, bool enabled) {
  if (const HWND control = Control(controlId))
    EnableWindow(control, enabled ? TRUE : FALSE);
}

bool Win32MainDialog::IsControlEnabled(int controlId) const {
  const HWND control = Control(controlId);
  return control != nullptr && IsWindowEnabled(control);
}

void Win32MainDialog::SetNoteText(const std::string& text) {
  SetDlgItemTextW(dialog_, IDC_NOTE, Utf8ToWide(text).c_str());
}

std::string Win32MainDialog::GetPathText() const {
  const HWND edit = Control(IDC_FIRMWARE_PATH);
  if (edit == nullptr)
    return {};
  // The buffer holds the text's length plus a terminating NUL; resizing to the count
  // GetWindowTextW returns drops that NUL.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
  return WideToUtf8(text);
}

void Win32MainDialog::SetPathText(const std::string& text) {
  SetDlgItemTextW(dialog_, IDC_FIRMWARE_PATH, Utf8ToWide(text).c_str());
}

void Win32MainDialog::SetDeviceItems(const std::vector<DeviceItemText>& items, int selected) {
  const HWND devices = Control(IDC_DEVICE_LIST);
  if (devices == nullptr)
    return;
  // The old items are cleared and the list is rebuilt from `items` in order, so an item's index in
  // `items` is its index in the combo box.
  SendMessageW(devices, CB_RESETCONTENT, 0, 0);
  // The drop-down is made as wide as its widest name, so every name shows whole there.
  const HDC dc = GetDC(devices);
  const HGDIOBJ oldFont =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(devices, WM_GETFONT, 0, 0)));
  LONG widest = 0;
  for (const DeviceItemText& item : items) {
    const std::wstring wide = Utf8ToWide(item.text);
    SendMessageW(devices, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
    SIZE extent{};
    if (GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &extent) != 0)
      widest = std::max(widest, extent.cx);
  }
  SelectObject(dc, oldFont);
  ReleaseDC(devices, dc);
  RECT box{};
  GetWindowRect(devices, &box);
  // Room for both borders, the drop-down's scroll bar and a small gap; the drop-down is never made
  // narrower than the box itself.
  const LONG margin = 2 * GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXVSCROLL) + 8;
  SendMessageW(devices, CB_SETDROPPEDWIDTH,
               static_cast<WPARAM>(std::max(widest + margin, box.right - box.left)), 0);
  // Not a choice of the user's: CB_SETCURSEL sends no CBN_SELCHANGE.
  const bool valid = selected >= 0 && static_cast<size_t>(selected) < items.size();
  SendMessageW(devices, CB_SETCURSEL,
               valid ? static_cast<WPARAM>(selected) : static_cast<WPARAM>(-1), 0);
  // The chosen device's whole name and its path, which tells two of the same name apart.
  SetDeviceListToolTip(valid ? items[static_cast<size_t>(selected)].text + "\n" +
                                   items[static_cast<size_t>(selected)].tooltip
                             : std::string());
}

void Win32MainDialog::SetProgressRange(uint32_t high) {
  // PBM_SETRANGE32 takes a signed int, so the upper bound is capped at INT_MAX; PBM_SETPOS below
  // is capped the same way.
  SendMessageW(Control(IDC_PROGRESS), PBM_SETRANGE32, 0,
               static_cast<LPARAM>(std::min<uint32_t>(high, INT_MAX)));
}

void Win32MainDialog::SetProgressPosition(uint32_t position) {
  SendMessageW(Control(IDC_PROGRESS), PBM_SETPOS,
               static_cast<WPARAM>(std::min<uint32_t>(position, INT_MAX)), 0);
}

void Win32MainDialog::SetProgressFailed(bool failed) {
  // PBST_ERROR shows the bar in the error state, and PBST_NORMAL returns it to the usual look.
  SendMessageW(Control(IDC_PROGRESS), PBM_SETSTATE, failed ? PBST_ERROR : PBST_NORMAL, 0);
}

void Win32MainDialog::AppendLogRow(const std::string& text, uint32_t colour) {
  logList_.Append(Utf8ToWide(text), colour);
}

std::vector<int> Win32MainDialog::SelectedLogRows() const {
  return logList_.SelectedRows();
}

void Win32MainDialog::SetClipboardText(const std::string& utf8) {
  // Windows programs expect CRLF line ends in text they paste.
  std::string crlf;
  // The reservation allows about one line end per 32 bytes; if there are more, the string simply
  // grows.
  crlf.reserve(utf8.size() + utf8.size() / 32);
  for (const char c : utf8) {
    if (c == '\n')
      crlf.push_back('\r');
    crlf.push_back(c);
  }
  (void)SetClipboardUnicodeText(dialog_, Utf8ToWide(crlf));
}

std::optional<std::string> Win32MainDialog::AskOpenFileName(const std::vector<FileFilter>& filters,
                                                            const std::string& defaultExtension,
                                                            const std::string& initialFolder) {
  // When fileDialogRunner_ is set it replaces the system dialog and receives only the filters and
  // the default extension.
  if (fileDialogRunner_)
    return fileDialogRunner_(filters, defaultExtension);
  return Win32FileDialog::AskOpen(MessageOwner(), filters, defaultExtension, initialFolder);
}

std::optional<std::string> Win32MainDialog::AskSaveFileName(const std::vector<FileFilter>& filters,
                                                            const std::string& defaultExtension,
                                                            const std::string& suggestedName) {
  if (fileDialogRunner_)
    return fileDialogRunner_(filters, defaultExtension);
  return Win32FileDialog::AskSave(MessageOwner(), filters, defaultExtension, suggestedName);
}

void Win32MainDialog::ShowMessageBox(const std::string& text) {
  // When messageBoxRunner_ is set it takes the place of the system message box.
  if (messageBoxRunner_) {
    messageBoxRunner_(text);
    return;
  }
  MessageBoxW(MessageOwner(), Utf8ToWide(text).c_str(), kMessageBoxCaption, MB_OK);
}

}  // namespace halvane
