#pragma once

#include <stdlib.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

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

class TempDir {
 public:
  TempDir() {
    std::string pattern = ::testing::TempDir() + "halvane-ui-qt-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
      ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A raw firmware image that names its model and version, `size` bytes long.
inline std::string RawFirmware(const std::string& model, const std::string& version, size_t size) {
  std::string image(40, '\x5A');
  image += "DVFWID";
  image += '\x01';
  image += static_cast<char>(model.size());
  image += model;
  image += '\x02';
  image += static_cast<char>(version.size());
  image += version;
  image += '\x00';
  image.resize(size, '\xC3');
  return image;
}

}  // namespace halvane::test
