#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace halvane::cli {

// --trace-reports: every HID report that crosses the transport, in order, one a line:
// "OUT " or "IN " and the 33 bytes (report ID first) as 66 lower-case hex digits.
// Reports come from the worker and from the main thread, never both at once; the lock only
// keeps the file consistent should that ever change.
class ReportTraceFile {
 public:
  ReportTraceFile() = default;
  ~ReportTraceFile();
  ReportTraceFile(const ReportTraceFile&) = delete;
  ReportTraceFile& operator=(const ReportTraceFile&) = delete;

  // Creates (truncates) `path` and starts observing. False, with errno set, when the file
  // cannot be created.
  [[nodiscard]] bool Open(const std::string& path);
  // Stops observing and closes the file. False when a write failed.
  [[nodiscard]] bool Close();

  // The same for the path --trace-reports names, with failures said on stderr. An empty path
  // asks for no trace: opening it succeeds and nothing is written.
  [[nodiscard]] bool OpenRequested(const std::string& path);
  [[nodiscard]] bool CloseRequested();

 private:
  std::mutex mutex_;
  std::string path_;
  FILE* file_ = nullptr;
  bool failed_ = false;
};

}  // namespace halvane::cli
