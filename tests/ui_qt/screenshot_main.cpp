// Renders the dialog in the middle of an update on an emulated keyboard and saves it as a PNG.
// Run under a real X server (scripts/screenshot.sh uses Xvfb) so fonts and style are those of a
// desktop:  halvane_screenshot <out.png>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/trace.h"
#include "hid/sim/simulation_settings.h"
#include "raw_firmware.h"
#include "ui/dialog_view.h"
#include "ui/main_dialog_controller.h"
#include "ui/qt/qt_main_dialog.h"
#include "ui/qt/upgrade_app.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <out.png>\n", argv[0]);
    return 2;
  }
  halvane::SetTraceEnabled(false);

  QDir work(QDir::temp().filePath(QStringLiteral("halvane-screenshot")));
  work.removeRecursively();
  work.mkpath(QStringLiteral("."));
  const std::string firmware = work.filePath(QStringLiteral("HV-K75_1.0.3.bin")).toStdString();
  std::ofstream(firmware, std::ios::binary) << halvane::test::RawFirmware("HV-K75", "1.0.3", 6000);

  std::string error;
  const std::optional<halvane::SimulationSettings> settings =
      halvane::ParseSimulationSettings("latency-ms=3", &error);
  if (!settings) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  halvane::Clock& clock = halvane::SystemClock::Instance();
  auto bus = halvane::MakeSimulatedBus(*settings, clock);
  auto app = std::make_unique<halvane::CDraventoBtFwUpgradeApp>(
      *bus, clock, work.filePath(QStringLiteral("setting.ini")).toStdString());
  if (!app->InitInstance())
    return 1;
  halvane::QtMainDialog& window = app->Window();
  window.SetPathText(firmware);
  static_cast<QPushButton*>(window.Control(halvane::IDC_UPDATE))->click();

  auto* progress = static_cast<QProgressBar*>(window.Control(halvane::IDC_PROGRESS));
  QElapsedTimer timer;
  timer.start();
  while (progress->value() < progress->maximum() * 45 / 100 || progress->maximum() < 1000) {
    if (timer.elapsed() > 120000) {
      std::fprintf(stderr, "the update did not get going\n");
      return 1;
    }
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  for (int i = 0; i < 5; ++i)
    QApplication::processEvents();
  const bool saved = window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG");
  window.close();
  app.reset();
  work.removeRecursively();
  if (!saved) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
