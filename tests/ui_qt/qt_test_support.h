#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <functional>

#include <gtest/gtest.h>

namespace halvane::test {

// One QApplication for the whole test program (widgets need it; it must outlive them all).
class QtApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "ui_qt_tests";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr)
      application_ = new QApplication(argc, argv);
  }
  void TearDown() override {
    delete application_;
    application_ = nullptr;
  }

 private:
  QApplication* application_ = nullptr;
};

// Runs the event loop until `done` holds. The limit only keeps a broken build from hanging
// the suite; nothing measures how long it took.
[[nodiscard]] inline bool PumpUntil(const std::function<bool()>& done,
                                    std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limit.count())
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

}  // namespace halvane::test
