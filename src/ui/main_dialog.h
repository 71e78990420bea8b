#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/clock.h"
#include "hid/hid_backend.h"
#include "messaging/main_window_link.h"
#include "protocol/upgrade_context.h"
#include "ui/device_list.h"
#include "ui/dialog_view.h"

namespace halvane {

// The main dialog's behaviour, apart from any toolkit: control states, the Update request, the
// device list, selection, progress, the log, Browse and Get Version. It is the main window's
// message handler: the worker's and the HID manager's messages arrive at HandleMessage on the
// UI thread through the link.
class CDraventoBtFwUpgradeDlg final : public MessageHandler {
 public:
  CDraventoBtFwUpgradeDlg(DialogView& view, HidBackend& backend, Clock& clock,
                          std::string settingsPath);
  ~CDraventoBtFwUpgradeDlg() override;  // closes the link, stops the worker, tears down

  // Returns false when HID notifications could not be started: the caller has shown
  // "HID inition failed！" through the view and must end the program with status 0.
  [[nodiscard]] bool OnInitDialog();

  void OnBnClickedUpdate();  // the Update button and Enter on any control
  void OnBnClickedBrowse();
  void OnGetVersion();
  void OnCbnSelchangeDevice(int index);  // the user picked item `index` of the device list

  int64_t HandleMessage(uint32_t message, uint64_t wParam, int64_t lParam,
                        std::span<const uint8_t> data) override;

  // Log lines appended by the UI thread itself ("%H:%M:%S  " stamp for AppendLogLine).
  void AppendLogLine(uint32_t colour, const std::string& text);
  void AppendLogLineNoTime(uint32_t colour, const std::string& text);

  // Shutdown: closes the link (waiting senders return), clears running and joins the worker.
  void OnDestroy();

  // How the Update request starts its worker: StartUpgradeWorker unless replaced, e.g. by a test
  // that stands in for a thread that cannot be created.
  void SetWorkerStarter(std::function<bool(CUpgradeContext&)> starter) {
    startWorker_ = std::move(starter);
  }

  [[nodiscard]] MainWindowLink& Link() { return link_; }
  [[nodiscard]] CUpgradeContext& Context() { return context_; }
  // Where front ends learn which descriptors to watch.
  [[nodiscard]] int HidEventFd() { return context_.hidManager.EventFd(); }
  void ProcessHidEvents() { context_.hidManager.ProcessEvents(); }

 private:
  void OnCopyData(std::span<const uint8_t> data);
  void OnUpgradeState(uint64_t wParam);
  void OnUpgradeProgress(uint64_t wParam, int64_t lParam);
  void OnHidDeviceChanged(uint64_t wParam);
  void RefreshDeviceList();
  void SetUpdateControlsEnabled(bool enabled);

  DialogView& view_;
  std::string settingsPath_;
  // Declared before the context so that it outlives the HID manager and the worker, which
  // both hold it as their main window.
  MainWindowLink link_;
  CUpgradeContext context_;
  std::vector<DeviceListItem> deviceItems_;  // in the order the view shows them
  std::function<bool(CUpgradeContext&)> startWorker_;
  bool destroyed_ = false;
};

}  // namespace halvane
