#pragma once

#include "ui/win32/windows_api.h"

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/control_anchors.h"
#include "ui/dialog_view.h"
#include "ui/link_layout.h"
#include "ui/win32/win32_color_list_box.h"
#include "ui/win32/win32_image_link_button.h"
#include "ui/win32/win32_percent_progress_bar.h"

namespace halvane {

// What the window asks of the program: the user's actions and the window's own events. Every
// call comes on the UI thread, from the window's procedure.
struct Win32DialogActions {
  std::function<bool()> initDialog;  // false: the program ends before the window shows
  std::function<void()> update;      // the Update button, or Enter on any control
  std::function<void()> browse;
  std::function<void()> getVersion;
  std::function<void(int index)> deviceSelected;
  std::function<void()> close;              // Escape, the close box, Close on the title-bar menu
  std::function<void()> linkWake;           // the worker queued a message for the window
  std::function<void()> hidEvents;          // the backend's event handle was signalled
  std::function<void()> deviceReturnTimer;  // the timer of StartDeviceReturnTimer fired
  std::function<void()> copyLog;            // "Copy log" of the log list's menu
  std::function<void()> copyLogRows;        // Ctrl+C in the log list: the selected rows
  std::function<void()> saveLog;            // "Save log..." of the log list's menu; grey when unset
};

// The main window as a Win32 dialog built from template 102, and the DialogView that the
// dialog's logic drives. Everything runs on the thread that called Create.
class Win32MainDialog final : public DialogView {
 public:
  using FileDialogRunner = std::function<std::optional<std::string>(
      const std::vector<FileFilter>& filters, const std::string& defaultExtension)>;
  using MessageBoxRunner = std::function<void(const std::string& text)>;
  using QuestionRunner = std::function<Answer(const std::string& text, Answer defaultAnswer)>;

  // Posted to the window by the worker's wake-up, and by the wait on the backend's event
  // handle; WM_TIMER id of StartDeviceReturnTimer.
  static constexpr UINT kLinkWakeMessage = WM_APP + 1;
  static constexpr UINT kHidEventsMessage = WM_APP + 2;
  static constexpr UINT_PTR kDeviceReturnTimer = 1;

  explicit Win32MainDialog(HINSTANCE instance);
  ~Win32MainDialog() override;
  Win32MainDialog(const Win32MainDialog&) = delete;
  Win32MainDialog& operator=(const Win32MainDialog&) = delete;

  // Creates the window (modeless; the application's loop serves it). Runs actions.initDialog
  // inside; when that refuses, the window is destroyed before it was ever shown and Create
  // gives false.
  [[nodiscard]] bool Create(Win32DialogActions actions);
  [[nodiscard]] HWND Handle() const { return dialog_; }
  [[nodiscard]] HWND Control(int controlId) const;
  void Destroy();

  // What the application's loop does with a message before the dialog manager sees it: Enter
  // on any control of the window runs Update; Ctrl+A and Ctrl+C in the log list select and
  // copy. True when the message has been used up.
  [[nodiscard]] bool PreTranslateMessage(const MSG& message);

  // Replace the modal file and message dialogs (tests answer them without a user).
  void SetFileDialogRunner(FileDialogRunner runner) { fileDialogRunner_ = std::move(runner); }
  void SetMessageBoxRunner(MessageBoxRunner runner) { messageBoxRunner_ = std::move(runner); }
  void SetQuestionRunner(QuestionRunner runner) { questionRunner_ = std::move(runner); }

  [[nodiscard]] Win32ColorListBox& LogList() { return logList_; }
  [[nodiscard]] const Win32PercentProgressBar& ProgressBar() const { return progressBar_; }
  [[nodiscard]] const Win32ImageLinkButton& LinkButton(size_t index) const {
    return linkButtons_[index];
  }
  [[nodiscard]] HWND ToolTips() const { return toolTips_; }
  [[nodiscard]] COLORREF NoteTextColour() const { return noteTextColour_; }
  // Lays the link buttons out for `dpi` and gives them their pictures.
  void ApplyDpiLayoutFor(int dpi);
  [[nodiscard]] static int WindowDpi(HWND window);

  // DialogView.
  void SetControlEnabled(int controlId, bool enabled) override;
  [[nodiscard]] bool IsControlEnabled(int controlId) const override;
  void SetNoteText(const std::string& text) override;
  [[nodiscard]] std::string GetPathText() const override;
  void SetPathText(const std::string& text) override;
  void SetDeviceItems(const std::vector<DeviceItemText>& items, int selected) override;
  void SetProgressRange(uint32_t high) override;
  void SetProgressPosition(uint32_t position) override;
  void SetProgressFailed(bool failed) override;  // the bar's error (red) state
  void AppendLogRow(const std::string& text, uint32_t colour) override;
  [[nodiscard]] std::vector<int> SelectedLogRows() const override;
  void SetClipboardText(const std::string& utf8) override;
  [[nodiscard]] std::optional<std::string> AskOpenFileName(
      const std::vector<FileFilter>& filters, const std::string& defaultExtension,
      const std::string& initialFolder) override;
  [[nodiscard]] std::optional<std::string> AskSaveFileName(
      const std::vector<FileFilter>& filters, const std::string& defaultExtension,
      const std::string& suggestedName) override;
  void ShowMessageBox(const std::string& text) override;
  [[nodiscard]] Answer AskYesNo(const std::string& text, Answer defaultAnswer) override;
  void StartDeviceReturnTimer(std::chrono::milliseconds delay) override;

 private:
  static INT_PTR CALLBACK DialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  BOOL OnInitDialog();
  void OnCommand(int id, int code);
  void AddAboutToSystemMenu();
  void OnLogContextMenu(POINT screen);
  Win32ImageLinkButton* LinkButtonOf(HWND window);
  // A tooltip over the device list (the full name of the chosen device); empty removes it.
  void SetDeviceListToolTip(const std::string& text);
  [[nodiscard]] HWND MessageOwner() const;
  // The controls' places in the window at its smallest (its template's) size, which the window
  // keeps as its minimum; OnSize moves them by their anchors.
  void RecordAnchoredControls();
  void OnSize(int clientWidth, int clientHeight);

  struct AnchoredControl {
    HWND window;
    PixelRect atMinimum;
    ControlAnchors anchors;
  };

  HINSTANCE instance_;
  HWND dialog_ = nullptr;
  HICON icon_ = nullptr;
  HICON smallIcon_ = nullptr;
  HWND toolTips_ = nullptr;
  const COLORREF noteTextColour_ = RGB(10, 120, 230);
  Win32DialogActions actions_;
  bool initFailed_ = false;
  Win32ColorListBox logList_;
  Win32PercentProgressBar progressBar_;
  std::array<Win32ImageLinkButton, kLinkButtonCount> linkButtons_{};
  std::wstring deviceToolTip_;
  FileDialogRunner fileDialogRunner_;
  MessageBoxRunner messageBoxRunner_;
  QuestionRunner questionRunner_;
  std::vector<AnchoredControl> anchored_;
  SIZE minimumClient_{};
  SIZE minimumWindow_{};
};

}  // namespace halvane
