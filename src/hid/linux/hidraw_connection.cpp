#include "hid/linux/hidraw_connection.h"

#include <algorithm>
#include <array>

namespace halvane {

namespace {

// Room for the largest full-speed report plus its ID; anything past the 33-byte form is
// dropped when normalising.
constexpr size_t kReadBufferSize = 65;
// A device that keeps streaming must not hold the flush forever.
constexpr int kMaxFlushedReports = 256;

}  // namespace

HidrawConnection::HidrawConnection(RawHidDevice device, ReportNumbering numbering,
                                   std::chrono::milliseconds slice, Clock& clock)
    : numbering_(numbering),
      slice_(std::max(slice, std::chrono::milliseconds(1))),
      clock_(clock),
      reader_(std::move(device.reader)),
      writer_(std::make_shared<Writer>()) {
  writer_->device = std::move(device.writer);
}

HidrawConnection::~HidrawConnection() {
  Close();
  if (!writerThread_.joinable())
    return;
  bool held = false;
  {
    std::lock_guard lock(writer_->mutex);
    held = writer_->inDevice;
  }
  // A transfer held in the kernel may take seconds more: the thread ends on its own then.
  if (held) {
    writerThread_.detach();
  } else {
    writerThread_.join();
  }
}

void HidrawConnection::RunWriter(const std::shared_ptr<Writer>& writer) {
  std::unique_lock lock(writer->mutex);
  for (;;) {
    writer->changed.wait(lock, [&] { return writer->stop || writer->job.has_value(); });
    if (writer->stop)
      break;
    const std::array<uint8_t, kReportSize> report = *writer->job;
    writer->job.reset();
    writer->inDevice = true;
    const std::shared_ptr<RawReportWriter> device = writer->device;
    lock.unlock();
    const int written = device ? device->Write(report) : -1;
    lock.lock();
    writer->inDevice = false;
    writer->result = written;
    ++writer->finished;
    writer->changed.notify_all();
  }
  writer->device.reset();
}

RawReportReader* HidrawConnection::UsableReader() {
  if (closed_.load())
    reader_.reset();
  return reader_.get();
}

IoStatus HidrawConnection::Write(ConstReport report, std::chrono::milliseconds limit) {
  if (closed_.load())
    return IoStatus::Failed;
  const Clock::TimePoint deadline = clock_.Now() + std::max(limit, std::chrono::milliseconds(0));
  std::unique_lock lock(writer_->mutex);
  if (!writer_->device || writer_->stop)
    return IoStatus::Failed;
  if (!writerThread_.joinable())
    writerThread_ = std::thread([writer = writer_] { RunWriter(writer); });
  // A write that was given up on may still be in the kernel: this one goes after it.
  if (!clock_.WaitUntil(writer_->changed, lock, deadline,
                        [&] { return writer_->stop || (!writer_->inDevice && !writer_->job); })) {
    return IoStatus::Failed;
  }
  if (writer_->stop)
    return IoStatus::Failed;
  // The form already starts with the report ID, which is what hidraw expects first.
  writer_->job.emplace();
  std::copy(report.begin(), report.end(), writer_->job->begin());
  const uint64_t ticket = ++writer_->submitted;
  writer_->changed.notify_all();
  const bool ended = clock_.WaitUntil(writer_->changed, lock, deadline,
                                      [&] { return writer_->stop || writer_->finished >= ticket; });
  if (!ended || writer_->finished < ticket || writer_->result < 0 || closed_.load())
    return IoStatus::Failed;
  return IoStatus::Ok;
}

IoStatus HidrawConnection::Read(Report report, std::chrono::milliseconds limit) {
  const Clock::TimePoint deadline = clock_.Now() + std::max(limit, std::chrono::milliseconds(0));
  std::array<uint8_t, kReadBufferSize> buffer{};

  std::lock_guard lock(ioMutex_);
  for (;;) {
    RawReportReader* reader = UsableReader();
    if (reader == nullptr)
      return IoStatus::Failed;
    const auto wait = std::clamp(deadline - clock_.Now(), Clock::Duration(0), slice_);
    const int read = reader->Read(buffer, static_cast<int>(wait.count()));
    if (UsableReader() == nullptr || read < 0)
      return IoStatus::Failed;
    // A hidraw node is a whole interface: a keyboard's key or media reports share it with the
    // collection we talk to, and one pressed during a transaction is not its reply.
    const bool otherCollection =
        read > 0 && numbering_ == ReportNumbering::Numbered && buffer[0] != report[0];
    if (read > 0 && !otherCollection) {
      const size_t size = std::min(static_cast<size_t>(read), buffer.size());
      NormalizeInputReport(std::span(buffer.data(), size), numbering_, report);
      return IoStatus::Ok;
    }
    if (clock_.Now() >= deadline)
      return IoStatus::Timeout;
  }
}

void HidrawConnection::FlushInput() {
  std::array<uint8_t, kReadBufferSize> buffer{};
  std::lock_guard lock(ioMutex_);
  for (int i = 0; i < kMaxFlushedReports; ++i) {
    RawReportReader* reader = UsableReader();
    if (reader == nullptr || reader->Read(buffer, 0) <= 0)
      return;
  }
}

void HidrawConnection::Close() {
  closed_.store(true);
  {
    // Held only briefly by anyone: never during a transfer.
    std::lock_guard lock(writer_->mutex);
    writer_->stop = true;
    writer_->job.reset();
    // A transfer in progress holds its own reference and lets the node go when it ends.
    writer_->device.reset();
  }
  writer_->changed.notify_all();
  // A thread inside Read keeps the lock for at most one slice and releases the reading half
  // itself when it sees the flag; never wait for it here on the UI thread.
  std::unique_lock lock(ioMutex_, std::try_to_lock);
  if (lock.owns_lock())
    reader_.reset();
}

}  // namespace halvane
