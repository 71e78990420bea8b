#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hid/hid_backend.h"
#include "hid/hid_device_entry.h"

namespace halvane::protocol_test {

using ReportBytes = std::array<uint8_t, kReportSize>;

// A connection that plays a script: writes succeed (or take the queued outcome), reads hand out
// the queued replies in order and time out at once when the script has run dry. Nothing waits;
// the limits each call was given are recorded instead.
class ScriptedConnection final : public HidConnection {
 public:
  struct Call {
    enum Kind { Flush, Write, Read } kind;
    std::chrono::milliseconds limit{0};
    bool operator==(const Call&) const = default;
  };

  std::vector<Call> calls;
  std::vector<ReportBytes> written;
  std::vector<uint8_t> readPresets;  // byte 0 of each buffer handed to Read
  std::deque<IoStatus> writeOutcomes;
  bool closed = false;

  void QueueReply(const ReportBytes& report) { reads_.push_back({IoStatus::Ok, report}); }
  void QueueReadOutcome(IoStatus status) { reads_.push_back({status, {}}); }

  IoStatus Write(ConstReport report, std::chrono::milliseconds limit) override {
    calls.push_back({Call::Write, limit});
    if (closed)
      return IoStatus::Failed;
    written.emplace_back();
    std::copy(report.begin(), report.end(), written.back().begin());
    if (writeOutcomes.empty())
      return IoStatus::Ok;
    const IoStatus status = writeOutcomes.front();
    writeOutcomes.pop_front();
    return status;
  }

  IoStatus Read(Report report, std::chrono::milliseconds limit) override {
    calls.push_back({Call::Read, limit});
    readPresets.push_back(report[0]);
    if (closed)
      return IoStatus::Failed;
    if (reads_.empty())
      return IoStatus::Timeout;
    const Step step = reads_.front();
    reads_.pop_front();
    if (step.status == IoStatus::Ok)
      std::copy(step.report.begin(), step.report.end(), report.begin());
    return step.status;
  }

  void FlushInput() override { calls.push_back({Call::Flush, {}}); }
  void Close() override { closed = true; }

 private:
  struct Step {
    IoStatus status;
    ReportBytes report;
  };
  std::deque<Step> reads_;
};

inline HidDeviceEntryPtr MakeEntry(HidDeviceMode mode,
                                   const std::shared_ptr<ScriptedConnection>& connection) {
  auto entry = std::make_shared<HidDeviceEntry>("/dev/hidraw-test");
  entry->mode = mode;
  entry->SetHandle(connection);
  return entry;
}

}  // namespace halvane::protocol_test
