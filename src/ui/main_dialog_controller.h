#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/clock.h"
#include "hid/hid_backend.h"
#include "hid/hid_device_observer.h"
#include "messaging/main_window_link.h"
#include "protocol/update_session.h"
#include "protocol/upgrade_context.h"
#include "ui/device_list.h"
#include "ui/dialog_view.h"
#include "ui/log_text.h"

namespace halvane {

// The main dialog's behaviour, apart from any toolkit: control states, the Update request, the
// device list, selection, progress, the log, Browse and Get Version. A toolkit's dialog is a
// DialogView that this controller drives. It is the main window's message handler (the
// worker's messages arrive at HandleMessage on the UI thread through the link) and hears of
// device arrivals and removals from the HID manager through the update session.
class MainDialogController final : public MessageHandler, public HidDeviceObserver {
 public:
  MainDialogController(DialogView& view, HidBackend& backend, Clock& clock,
                       std::string settingsPath);
  ~MainDialogController() override;  // stops the update, closes the link, tears down

  // Returns false when HID notifications could not be started: the caller has shown
  // "HID inition failed！" through the view and must end the program with status 0.
  [[nodiscard]] bool OnInitDialog();

  void OnUpdateClicked();  // the Update button and Enter on any control
  void OnBrowseClicked();
  void OnGetVersion();
  void OnDeviceSelected(int index);  // the user picked item `index` of the device list

  // The log as plain text: every line, or the rows the user selected, to the clipboard; every
  // line to a file the user picks (UTF-8, one line per entry, each ending in "\n").
  void OnCopyLog();
  void OnCopyLogRows();
  void OnSaveLog();
  [[nodiscard]] const LogText& Log() const { return log_; }

  int64_t HandleMessage(uint32_t message, uint64_t wParam, int64_t lParam,
                        std::span<const uint8_t> data) override;

  // Log lines appended by the UI thread itself ("%H:%M:%S  " stamp for AppendLogLine).
  void AppendLogLine(uint32_t colour, const std::string& text);
  void AppendLogLineNoTime(uint32_t colour, const std::string& text);

  void OnDeviceArrived(const HidDeviceEntryPtr& entry) override;
  void OnDeviceRemoved(const HidDeviceEntryPtr& entry) override;
  void OnDeviceDenied(const std::string& path) override;

  // The user asks to close the window (close box, Escape). True when it may close: always,
  // except while the transfer is underway and the user, asked, keeps updating.
  [[nodiscard]] bool OnCloseRequested();

  // Shutdown: the update session's stop (running cleared, link closed, worker joined).
  void OnDestroy();

  [[nodiscard]] MainWindowLink& Link() { return link_; }
  [[nodiscard]] CUpgradeContext& Context() { return context_; }
  [[nodiscard]] UpdateSession& Session() { return session_; }
  // Where front ends learn which handle to watch for device events.
  [[nodiscard]] WaitHandle HidEventHandle() { return context_.hidManager.EventHandle(); }
  // The backend's events: called when the event handle is ready (Windows: when its device
  // notifications have queued some). Nothing else needs a regular call.
  void ProcessHidEvents();
  // The view's timer asked for by StartDeviceReturnTimer has fired.
  void OnDeviceReturnTimer();

 private:
  void OnCopyData(std::span<const uint8_t> data);
  void OnUpgradeState(uint64_t wParam);
  void OnUpgradeProgress(uint64_t wParam, int64_t lParam);
  void RefreshDeviceList();
  void SetUpdateControlsEnabled(bool enabled);
  // While the session waits for the updated keyboard to come back: the view's timer, at the
  // wait's deadline.
  void ArmDeviceReturnTimer();
  // The lines about what the device list holds: the access advice (once per batch of events),
  // and, while the list is empty and no update runs, one line saying what to check.
  void ShowDeviceNotes();
  // What to check when no keyboard can be used (one sentence or two).
  [[nodiscard]] std::string NoKeyboardText() const;
  // After a run that did not complete: what failed, why, and what to do next; the bar shows it.
  void ShowUpdateEnding(const UpdateOutcome& outcome);

  void AppendLogRow(const std::string& text, uint32_t colour);
  // The folder Browse opens in: that of the file in the path box, or else of the stored one.
  [[nodiscard]] std::string BrowseFolder() const;

  DialogView& view_;
  std::string settingsPath_;
  // Declared before the context and the session so that it outlives the worker, which holds
  // it as its main window. The session goes first: it joins the worker, which uses the context.
  MainWindowLink link_;
  CUpgradeContext context_;
  UpdateSession session_;
  std::vector<DeviceListItem> deviceItems_;  // in the order the view shows them
  LogText log_;                              // what the view's log rows say
  bool destroyed_ = false;
  bool denialToShow_ = false;    // an interface was refused since the last ShowDeviceNotes
  bool emptyNoteShown_ = false;  // the empty list's line is up; cleared when a device comes
  uint32_t progressHigh_ = 0;    // the bar's range, 0 .. this
};

}  // namespace halvane
