#include "ui/qt/upgrade_app.h"

#include <QSocketNotifier>

#include <chrono>

#include "ui/main_dialog.h"
#include "ui/qt/main_dialog_window.h"

namespace halvane {
namespace {
// Emulated devices come and go on their clock without waking anyone; this is how often the
// dialog looks for such events.
constexpr std::chrono::milliseconds kHidPollInterval(25);
}  // namespace

CDraventoBtFwUpgradeApp::CDraventoBtFwUpgradeApp(HidBackend& backend, Clock& clock,
                                                 std::string settingsPath)
    : window_(std::make_unique<MainDialogWindow>()),
      dialog_(std::make_unique<CDraventoBtFwUpgradeDlg>(*window_, backend, clock,
                                                        std::move(settingsPath))) {
  // Before any other thread can use the link: a worker's message wakes the event loop, which
  // handles it on this thread.
  dialog_->Link().SetWakeCallback([this] {
    QMetaObject::invokeMethod(this, &CDraventoBtFwUpgradeApp::DispatchMessages,
                              Qt::QueuedConnection);
  });

  CDraventoBtFwUpgradeDlg* dialog = dialog_.get();
  connect(window_.get(), &MainDialogWindow::updateRequested, this,
          [dialog] { dialog->OnBnClickedUpdate(); });
  connect(window_.get(), &MainDialogWindow::browseRequested, this,
          [dialog] { dialog->OnBnClickedBrowse(); });
  connect(window_.get(), &MainDialogWindow::getVersionRequested, this,
          [dialog] { dialog->OnGetVersion(); });
  connect(window_.get(), &MainDialogWindow::deviceActivated, this,
          [dialog](int index) { dialog->OnCbnSelchangeDevice(index); });
  connect(window_.get(), &QDialog::finished, this, [this] {
    ExitInstance();
    emit finished();
  });

  hidTimer_.setInterval(kHidPollInterval);
  connect(&hidTimer_, &QTimer::timeout, this, &CDraventoBtFwUpgradeApp::ProcessHidEvents);
}

CDraventoBtFwUpgradeApp::~CDraventoBtFwUpgradeApp() {
  ExitInstance();
}

bool CDraventoBtFwUpgradeApp::InitInstance() {
  if (!dialog_->OnInitDialog())
    return false;

  if (const int fd = dialog_->HidEventFd(); fd >= 0) {
    hidNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(hidNotifier_.get(), &QSocketNotifier::activated, this,
            &CDraventoBtFwUpgradeApp::ProcessHidEvents);
  }
  if (const int fd = dialog_->Link().NotifyFd(); fd >= 0) {
    linkNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(linkNotifier_.get(), &QSocketNotifier::activated, this,
            &CDraventoBtFwUpgradeApp::DispatchMessages);
  }
  hidTimer_.start();
  window_->show();
  return true;
}

void CDraventoBtFwUpgradeApp::ExitInstance() {
  if (exited_)
    return;
  exited_ = true;
  hidTimer_.stop();
  if (hidNotifier_)
    hidNotifier_->setEnabled(false);
  if (linkNotifier_)
    linkNotifier_->setEnabled(false);
  // Releases a worker waiting in a send and joins it, before any widget it reports to goes.
  dialog_->OnDestroy();
}

void CDraventoBtFwUpgradeApp::DispatchMessages() {
  if (!exited_)
    dialog_->Link().DispatchPending();
}

void CDraventoBtFwUpgradeApp::ProcessHidEvents() {
  if (!exited_)
    dialog_->ProcessHidEvents();
}

}  // namespace halvane
