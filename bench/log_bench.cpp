// Appends 100 000 lines to the dialog's log list, shown on the offscreen platform, and prints
// what the lines near the end cost against the first ones, and the heap each line takes beyond
// its text. Lines come in bursts of 100 with the event loop run after each burst (layout,
// scrolling, painting), as a busy update delivers them.

#include <malloc.h>
#include <time.h>

#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "ui/qt/qt_color_list_box.h"
#include "ui/qt/qt_log_line_model.h"

namespace {

constexpr int kLines = 100'000;
constexpr int kBurst = 100;
constexpr int kWindow = 1'000;  // lines timed at each end
constexpr uint32_t kRed = 0x000000FF;

// CPU time of this thread: what the appending costs, unmoved by other work on the machine.
double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Texts of the lengths and shapes an update logs, each one different.
std::string LineText(int n) {
  static const char* const kTexts[] = {
      "Writing data...",
      "RETRY 1 at offset: %x \r\n",
      "Device firmware version: 1.0.%d\r\n",
      "Update completed, please unpair and re-pair the device if bluetooth is supported",
  };
  char text[160];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d  ", n / 3600 % 24, n / 60 % 60, n % 60);
  std::string line = text;
  std::snprintf(text, sizeof text, kTexts[n % 4], n);
  return line + text;
}

struct AppendRun {
  double firstMs = 0;  // lines 1 to kWindow
  double lastMs = 0;   // the last kWindow lines
  size_t textBytes = 0;
  size_t heapBytes = 0;
  size_t storageBytes = 0;
};

AppendRun AppendAll(QApplication& app, int lines) {
  std::vector<std::string> texts;
  texts.reserve(static_cast<size_t>(lines));
  AppendRun run;
  for (int i = 0; i < lines; ++i) {
    texts.push_back(LineText(i));
    run.textBytes += texts.back().size();
  }

  const size_t heapBefore = HeapInUse();
  auto* list = new halvane::QtColorListBox;
  list->resize(640, 180);
  list->show();
  app.processEvents();

  double windowStart = ThreadCpuMs();
  for (int i = 0; i < lines; ++i) {
    if (i == lines - kWindow)
      windowStart = ThreadCpuMs();
    list->AppendLine(texts[static_cast<size_t>(i)], i % 7 == 0 ? kRed : 0);
    if ((i + 1) % kBurst == 0)
      app.processEvents();
    if (i + 1 == kWindow)
      run.firstMs = ThreadCpuMs() - windowStart;
  }
  run.lastMs = ThreadCpuMs() - windowStart;
  run.heapBytes = HeapInUse() - heapBefore;
  run.storageBytes = list->Lines().StorageBytes();
  delete list;
  app.processEvents();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  // Fonts, glyph caches and the style are loaded once per process; a first list takes those
  // costs so that the measured one shows only what appending costs.
  (void)AppendAll(app, 2 * kWindow);
  const AppendRun run = AppendAll(app, kLines);

  const double firstUs = run.firstMs * 1000 / kWindow;
  const double lastUs = run.lastMs * 1000 / kWindow;
  const double perLine =
      (static_cast<double>(run.heapBytes) - static_cast<double>(run.textBytes)) / kLines;
  std::printf("log_first_us_per_line=%.3f\n", firstUs);
  std::printf("log_last_us_per_line=%.3f\n", lastUs);
  std::printf("log_heap_bytes_per_line_beyond_text=%.1f\n", perLine);
  std::printf("log_text_bytes_per_line=%.1f\n", static_cast<double>(run.textBytes) / kLines);
  std::printf("log_storage_bytes_per_line=%.1f\n", static_cast<double>(run.storageBytes) / kLines);
  return 0;
}
