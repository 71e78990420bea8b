/*
 * Records every HID report in a file while it is open. Open installs a report observer that
 * formats each report as one hex line and writes it under the mutex. Close removes the observer
 * and closes the file. A failed write or close is kept in failed_ and reported by Close. The
 * Requested pair adds the stderr messages and treats an empty path as success.
 */
#include "cli/report_trace_file.h"

#include <cerrno>
#include <cstring>
#include <span>

#include "cli/console_output.h"
#include "cli/output_file.h"
#include "protocol/send_command.h"

namespace halvane::cli {

ReportTraceFile::~ReportTraceFile() {
  (void)Close();
}

bool ReportTraceFile::Open(const std::string& path) {
  file_ = OpenOutputStream(path);
  if (file_ == nullptr)
    return false;
  SetReportObserver([this](bool out, std::span<const uint8_t, 33> report) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // 4 for "OUT ", 66 hex digits for the 33 bytes, 1 for the line end, and 1 to spare. No
    // terminator is needed, since fwrite gets the length n.
    char line[4 + 66 + 2];
    size_t n = 0;
    for (const char c : std::string_view(out ? "OUT " : "IN "))
      line[n++] = c;
    for (const uint8_t byte : report) {
      // High nibble first, so the byte 0x3A is written as "3a".
      line[n++] = kDigits[byte >> 4];
      line[n++] = kDigits[byte & 0x0F];
    }
    line[n++] = '\n';
    std::lock_guard lock(mutex_);
    // file_ is checked under the lock because Close sets it to null.
    if (file_ != nullptr && std::fwrite(line, 1, n, file_) != n)
      failed_ = true;
  });
  return true;
}

bool ReportTraceFile::Close() {
  // The observer is removed before the file goes, so no later report is written to a closed
  // stream.
  SetReportObserver(nullptr);
  std::lock_guard lock(mutex_);
  if (file_ == nullptr)
    return !failed_;
  if (std::fclose(file_) != 0)
    failed_ = true;
  file_ = nullptr;
  return !failed_;
}

bool ReportTraceFile::OpenRequested(const std::string& path) {
  path_ = path;
  // An empty path opens nothing, and the caller goes on without a trace.
  if (path.empty() || Open(path))
    return true;
  Print(stderr, "halvane-flash: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
  return false;
}

bool ReportTraceFile::CloseRequested() {
  if (Close())
    return true;
  Print(stderr, "halvane-flash: writing %s failed\n", path_.c_str());
  return false;
}

}  // namespace halvane::cli
