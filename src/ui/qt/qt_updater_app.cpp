/*
 * Connects the Qt main window to the dialog controller: the window's signals become controller
 * calls, and two socket notifiers plus a queued wake callback bring HID events and worker messages
 * to the controller on the GUI thread. InitInstance must follow construction to start the
 * notifiers and show the window. ExitInstance is reached from the window's finished signal or the
 * destructor, does its work once, and disables both notifiers before OnDestroy. The exited_ flag
 * then turns every later callback into a no-op, including queued dispatches still pending.
 */
#include "ui/qt/qt_updater_app.h"

#include <QSocketNotifier>

#include "ui/main_dialog_controller.h"
#include "ui/qt/qt_main_dialog.h"

namespace halvane {

QtUpdaterApp::QtUpdaterApp(HidBackend& backend, Clock& clock, std::string settingsPath)
    : window_(std::make_unique<QtMainDialog>()),
      controller_(std::make_unique<MainDialogController>(*window_, backend, clock,
                                                         std::move(settingsPath))) {
  // Before any other thread can use the link: a worker's message wakes the event loop, which
  // handles it on this thread.
  controller_->Link().SetWakeCallback([this] {
    // A queued call can be posted from the worker's thread; DispatchMessages then runs on the
    // thread that owns this object and checks exited_ itself.
    QMetaObject::invokeMethod(this, &QtUpdaterApp::DispatchMessages, Qt::QueuedConnection);
  });

  // The lambdas hold the controller by raw pointer; each connection has this app as its context
  // object, so it ends with the app.
  MainDialogController* dialog = controller_.get();
  connect(window_.get(), &QtMainDialog::updateRequested, this,
          [dialog] { dialog->OnUpdateClicked(); });
  connect(window_.get(), &QtMainDialog::browseRequested, this,
          [dialog] { dialog->OnBrowseClicked(); });
  connect(window_.get(), &QtMainDialog::getVersionRequested, this,
          [dialog] { dialog->OnGetVersion(); });
  connect(window_.get(), &QtMainDialog::deviceActivated, this,
          [dialog](int index) { dialog->OnDeviceSelected(index); });
  // A direct callback rather than a signal, because the window needs the bool answer before it
  // decides to close.
  window_->SetCloseQuery([dialog] { return dialog->OnCloseRequested(); });
  connect(window_.get(), &QtMainDialog::copyLogRequested, this, [dialog] { dialog->OnCopyLog(); });
  connect(window_.get(), &QtMainDialog::copyLogRowsRequested, this,
          [dialog] { dialog->OnCopyLogRows(); });
  connect(window_.get(), &QtMainDialog::saveLogRequested, this, [dialog] { dialog->OnSaveLog(); });
  connect(window_.get(), &QtMainDialog::deviceReturnTimerFired, this, [this] {
    // The timer can still fire after the window closed and the logic was torn down.
    if (!exited_)
      controller_->OnDeviceReturnTimer();
  });
  connect(window_.get(), &QDialog::finished, this, [this] {
    // Teardown comes before finished, so whoever ends the program finds the worker already joined.
    ExitInstance();
    emit finished();
  });
}

QtUpdaterApp::~QtUpdaterApp() {
  // Covers an app destroyed without its window finishing; a second call returns at once.
  ExitInstance();
}

bool QtUpdaterApp::InitInstance() {
  if (!controller_->OnInitDialog())
    return false;

  if (const WaitHandle events = controller_->HidEventHandle(); events.Valid()) {
    hidNotifier_ = std::make_unique<QSocketNotifier>(events.Fd(), QSocketNotifier::Read);
    connect(hidNotifier_.get(), &QSocketNotifier::activated, this, &QtUpdaterApp::ProcessHidEvents);
  }
  if (const WaitHandle notify = controller_->Link().NotifyHandle(); notify.Valid()) {
    linkNotifier_ = std::make_unique<QSocketNotifier>(notify.Fd(), QSocketNotifier::Read);
    connect(linkNotifier_.get(), &QSocketNotifier::activated, this,
            &QtUpdaterApp::DispatchMessages);
  }
  window_->show();
  return true;
}

void QtUpdaterApp::ExitInstance() {
  if (exited_)
    return;
  // Set before OnDestroy, so callbacks arriving during teardown are dropped.
  exited_ = true;
  if (hidNotifier_)
    hidNotifier_->setEnabled(false);
  if (linkNotifier_)
    linkNotifier_->setEnabled(false);
  // Releases a worker waiting in a send and joins it, before any widget it reports to goes.
  controller_->OnDestroy();
}

void QtUpdaterApp::DispatchMessages() {
  if (!exited_)
    controller_->Link().DispatchPending();
}

void QtUpdaterApp::ProcessHidEvents() {
  if (!exited_)
    controller_->ProcessHidEvents();
}

}  // namespace halvane
