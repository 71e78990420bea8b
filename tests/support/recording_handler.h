/*
 * A MessageHandler that keeps every message it is given, with its data copied and the id of the
 * handling thread, in one list guarded by a mutex. Tests on another thread can read the list
 * through LogLines or lock the mutex themselves.
 */
#pragma once

#include <mutex>
#include <thread>
#include <vector>

#include "messaging/log_line_record.h"
#include "messaging/main_window_link.h"

namespace halvane::testing_support {

// Records every message the main window handles, and on which thread.
class RecordingHandler : public MessageHandler {
 public:
  struct Entry {
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
    std::vector<uint8_t> data;
    std::thread::id thread;
  };

  int64_t HandleMessage(uint32_t message, uint64_t wParam, int64_t lParam,
                        std::span<const uint8_t> data) override {
    std::lock_guard lock(mutex);
    entries.push_back(
        {message, wParam, lParam, {data.begin(), data.end()}, std::this_thread::get_id()});
    // The result is the count so far, so each call answers with a distinct, rising number.
    return static_cast<int64_t>(entries.size());
  }

  std::vector<LogLine> LogLines() {
    std::lock_guard lock(mutex);
    std::vector<LogLine> lines;
    for (const Entry& e : entries) {
      // Only entries with message 0x004A hold log line records; value() is taken without a check,
      // so each of them must parse.
      if (e.message == 0x004A)
        lines.push_back(ParseLogLineRecord(e.data).value());
    }
    return lines;
  }

  std::mutex mutex;
  std::vector<Entry> entries;
};

}  // namespace halvane::testing_support
