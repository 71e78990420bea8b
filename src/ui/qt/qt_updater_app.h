#pragma once

#include <QObject>

#include <memory>
#include <string>

#include "base/clock.h"
#include "hid/hid_backend.h"

class QSocketNotifier;

namespace halvane {

class MainDialogController;
class QtMainDialog;

// The application object: builds the main window and the dialog's logic over one HID
// backend, feeds them the event loop's device events and worker messages, and tears the logic
// down (joining a running update) when the window closes, while every widget still exists.
class QtUpdaterApp final : public QObject {
  Q_OBJECT

 public:
  QtUpdaterApp(HidBackend& backend, Clock& clock, std::string settingsPath);
  ~QtUpdaterApp() override;

  // Initialises the dialog and starts watching devices and the worker. False when HID
  // notifications could not be started: the message box has been shown, and the program ends.
  [[nodiscard]] bool InitInstance();
  // Stops the watching and the dialog's logic. Runs when the window closes; idempotent.
  void ExitInstance();

  [[nodiscard]] QtMainDialog& Window() { return *window_; }
  [[nodiscard]] MainDialogController& Controller() { return *controller_; }

 signals:
  // The window has closed and the logic has been torn down: the program may end.
  void finished();

 private:
  void DispatchMessages();
  void ProcessHidEvents();

  std::unique_ptr<QtMainDialog> window_;
  std::unique_ptr<MainDialogController> controller_;
  // After the dialog: they watch descriptors the dialog owns, so they go first.
  std::unique_ptr<QSocketNotifier> hidNotifier_;
  std::unique_ptr<QSocketNotifier> linkNotifier_;
  bool exited_ = false;
};

}  // namespace halvane
