// Renders the dialog on an emulated keyboard and saves it as a PNG. Run under a real X server
// (scripts/screenshot.sh uses Xvfb) so fonts and style are those of a desktop:
//   halvane_screenshot running|completed|failed|menu <out.png>
//     running    the middle of an update
//     completed  a completed update, once the keyboard is back with its new version
//     failed   the end of an update whose cable was pulled while the firmware was written
//     menu     the log's context menu after a completed update
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/trace.h"
#include "hid/sim/simulation_settings.h"
#include "raw_firmware.h"
#include "ui/dialog_view.h"
#include "ui/main_dialog_controller.h"
#include "ui/qt/qt_color_list_box.h"
#include "ui/qt/qt_main_dialog.h"
#include "ui/qt/qt_updater_app.h"

namespace {

constexpr int kFirmwareSize = 6000;

bool PumpUntil(const std::function<bool()>& done, const char* what) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 120000) {
      std::fprintf(stderr, "%s never happened\n", what);
      return false;
    }
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  for (int i = 0; i < 5; ++i)
    QApplication::processEvents();
  return true;
}

// The dialog with its log's context menu open over it. A menu is a window of its own, which
// grabbing the dialog leaves out, so the two are put together here.
QPixmap GrabWithLogMenu(halvane::QtMainDialog& window) {
  halvane::QtColorListBox& log = window.LogList();
  const QPoint at(log.viewport()->width() / 3, log.RowHeight() * 2);
  QPixmap picture;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr)
      return;
    if (QAction* first = menu->actions().value(0))
      menu->setActiveAction(first);  // the entry under the pointer, as a user would see it
    for (int i = 0; i < 5; ++i)
      QApplication::processEvents();
    picture = window.grab();
    QPainter painter(&picture);
    painter.drawPixmap(menu->geometry().topLeft() - window.geometry().topLeft(), menu->grab());
    painter.end();
    menu->close();
  });
  QContextMenuEvent click(QContextMenuEvent::Mouse, at, log.viewport()->mapToGlobal(at));
  QApplication::sendEvent(log.viewport(), &click);  // returns once the menu has closed
  return picture;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "running" && mode != "completed" && mode != "failed" && mode != "menu") {
    std::fprintf(stderr, "usage: %s running|completed|failed|menu <out.png>\n", argv[0]);
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[2]);
  halvane::SetTraceEnabled(false);

  QDir work(QDir::temp().filePath(QStringLiteral("halvane-screenshot")));
  work.removeRecursively();
  work.mkpath(QStringLiteral("."));
  const std::string firmware = work.filePath(QStringLiteral("HV-K75_1.0.3.bin")).toStdString();
  std::ofstream(firmware, std::ios::binary)
      << halvane::test::RawFirmware("HV-K75", "1.0.3", kFirmwareSize);

  // 16-byte blocks: the pull comes a little past the middle of the write.
  const char* simulation = mode == "failed" ? "latency-ms=1,pull-after=220" : "latency-ms=3";
  std::string error;
  const std::optional<halvane::SimulationSettings> settings =
      halvane::ParseSimulationSettings(simulation, &error);
  if (!settings) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  halvane::Clock& clock = halvane::SystemClock::Instance();
  auto bus = halvane::MakeSimulatedBus(*settings, clock);
  auto app = std::make_unique<halvane::QtUpdaterApp>(
      *bus, clock, work.filePath(QStringLiteral("setting.ini")).toStdString());
  if (!app->InitInstance())
    return 1;
  halvane::QtMainDialog& window = app->Window();
  window.SetPathText(firmware);
  static_cast<QPushButton*>(window.Control(halvane::IDC_UPDATE))->click();

  auto* progress = static_cast<QProgressBar*>(window.Control(halvane::IDC_PROGRESS));
  bool reached = false;
  if (mode == "running") {
    reached = PumpUntil(
        [&] {
          return progress->maximum() >= 1000 && progress->value() >= progress->maximum() * 45 / 100;
        },
        "the middle of the update");
  } else {
    // The worker's end gives the Update button back.
    reached = PumpUntil(
        [&] {
          return progress->maximum() >= 1000 && !app->Controller().Session().Running() &&
                 window.IsControlEnabled(halvane::IDC_UPDATE);
        },
        "the end of the update");
  }
  if (reached && (mode == "menu" || mode == "completed")) {
    auto* devices = static_cast<QComboBox*>(window.Control(halvane::IDC_DEVICE_LIST));
    reached = PumpUntil(
        [&] { return devices->count() > 0 && !app->Controller().Session().AwaitingDevice(); },
        "the keyboard's return");
  }
  QPixmap picture;
  if (reached)
    picture = mode == "menu" ? GrabWithLogMenu(window) : window.grab();
  const bool saved = reached && !picture.isNull() && picture.save(out, "PNG");
  // Closing mid-transfer asks first; the picture is taken, so it closes.
  window.SetYesNoRunner([](const std::string&, halvane::DialogView::Answer) {
    return halvane::DialogView::Answer::Yes;
  });
  window.close();
  app.reset();
  work.removeRecursively();
  if (!saved) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
