#include "hid/windows/overlapped_connection.h"

#include <algorithm>

namespace halvane {

namespace {

// INFINITE is 0xFFFFFFFF; any limit below it is a real limit.
DWORD ToWaitMs(std::chrono::milliseconds limit) {
  constexpr auto kLongest = std::chrono::milliseconds(INFINITE - 1);
  return static_cast<DWORD>(std::clamp(limit, std::chrono::milliseconds(0), kLongest).count());
}

}  // namespace

std::shared_ptr<OverlappedConnection> OverlappedConnection::Create(
    std::unique_ptr<OverlappedFile> file, ReportLengths lengths, Clock& clock) {
  // Manual-reset: GetOverlappedResult may wait on the transfer's event after our own wait has
  // already seen it, which an auto-reset event would have consumed.
  UniqueHandle transferEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  UniqueHandle wakeEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!file || !transferEvent || !wakeEvent)
    return nullptr;
  return std::make_shared<OverlappedConnection>(std::move(file), lengths, clock,
                                                std::move(transferEvent), std::move(wakeEvent));
}

OverlappedConnection::OverlappedConnection(std::unique_ptr<OverlappedFile> file,
                                           ReportLengths lengths, Clock& clock,
                                           UniqueHandle transferEvent, UniqueHandle wakeEvent)
    : lengths_(lengths),
      clock_(clock),
      nativeHandle_(file->NativeHandle()),
      wakeEvent_(std::move(wakeEvent)),
      file_(std::move(file)),
      slot_(std::make_unique<TransferSlot>()) {
  slot_->event = std::move(transferEvent);
  slot_->input.resize(lengths.input);
  slot_->output.resize(lengths.output);
}

IoStatus OverlappedConnection::Write(ConstReport report, std::chrono::milliseconds limit) {
  IoStatus status;
  {
    std::lock_guard lock(ioMutex_);
    status = WriteLocked(report, limit);
  }
  ReleaseIfClosed();
  return status;
}

IoStatus OverlappedConnection::Read(Report report, std::chrono::milliseconds limit) {
  IoStatus status;
  {
    std::lock_guard lock(ioMutex_);
    status = ReadLocked(report, limit);
  }
  ReleaseIfClosed();
  return status;
}

void OverlappedConnection::FlushInput() {
  {
    std::lock_guard lock(ioMutex_);
    if (OverlappedFile* file = UsableFile())
      file->FlushQueue();
  }
  ReleaseIfClosed();
}

void OverlappedConnection::Close() {
  closed_.store(true);
  ::SetEvent(wakeEvent_.get());
  // Never waits for a call that is inside the handle: that call sees the flag on its way out.
  ReleaseIfClosed();
}

void OverlappedConnection::ReleaseIfClosed() {
  // Runs after every call has let go of ioMutex_, and again in Close(): whichever of the two
  // comes last finds the lock free, so an open handle does not outlive Close() for long (an
  // open handle keeps Windows from removing the device).
  if (!closed_.load())
    return;
  std::unique_lock lock(ioMutex_, std::try_to_lock);
  if (lock.owns_lock())
    file_.reset();
}

OverlappedFile* OverlappedConnection::UsableFile() {
  if (closed_.load())
    file_.reset();
  return file_.get();
}

IoStatus OverlappedConnection::WriteLocked(ConstReport report, std::chrono::milliseconds limit) {
  OverlappedFile* file = UsableFile();
  // An interface whose output reports cannot hold the frame would get it cut short.
  if (file == nullptr || lengths_.output < report.size())
    return IoStatus::Failed;
  std::vector<uint8_t>& output = slot_->output;
  std::fill(std::copy(report.begin(), report.end(), output.begin()), output.end(), uint8_t{0});
  const Outcome outcome = Transfer(*file, Direction::Write, limit);
  if (closed_.load())
    return IoStatus::Failed;
  return outcome.status;
}

IoStatus OverlappedConnection::ReadLocked(Report report, std::chrono::milliseconds limit) {
  const Clock::TimePoint deadline = clock_.Now() + std::max(limit, std::chrono::milliseconds(0));
  for (;;) {
    OverlappedFile* file = UsableFile();
    if (file == nullptr || lengths_.input == 0)
      return IoStatus::Failed;
    const auto left = std::max(deadline - clock_.Now(), Clock::Duration(0));
    const Outcome outcome = Transfer(*file, Direction::Read, left);
    if (closed_.load())
      return IoStatus::Failed;
    if (outcome.status != IoStatus::Ok)
      return outcome.status;
    // A driver that claims more than the buffer holds must not make us read past it.
    const std::vector<uint8_t>& input = slot_->input;
    const size_t size = std::min(outcome.bytes, input.size());
    if (size > 0 && input[0] == report[0]) {
      const size_t count = std::min(size, report.size());
      std::fill(std::copy_n(input.begin(), count, report.begin()), report.end(), uint8_t{0});
      return IoStatus::Ok;
    }
    if (clock_.Now() >= deadline)
      return IoStatus::Timeout;
  }
}

OverlappedConnection::Outcome OverlappedConnection::Transfer(OverlappedFile& file,
                                                             Direction direction,
                                                             std::chrono::milliseconds limit) {
  OVERLAPPED& io = slot_->io;
  io = OVERLAPPED{};
  io.hEvent = slot_->event.get();
  ::ResetEvent(io.hEvent);
  const bool started = direction == Direction::Write ? file.StartWrite(slot_->output, io)
                                                     : file.StartRead(slot_->input, io);
  if (!started)
    return Outcome{IoStatus::Failed, 0};

  IoStatus unfinished = IoStatus::Failed;
  switch (file.Wait(io, wakeEvent_.get(), ToWaitMs(limit))) {
    case TransferWait::Completed:
      // Signalled is not success: a device that went away ends its transfers with an error.
      if (const std::optional<DWORD> bytes = file.Finish(io))
        return Outcome{IoStatus::Ok, *bytes};
      return Outcome{IoStatus::Failed, 0};
    case TransferWait::TimedOut:
      unfinished = IoStatus::Timeout;
      break;
    case TransferWait::Woken:
    case TransferWait::Failed:
      break;
  }
  // The driver may still write into the slot until the cancelled transfer has ended. A
  // transfer that completed in the meantime still counts as late.
  file.Cancel(io);
  if (file.Wait(io, nullptr, ToWaitMs(kCancelLimit)) != TransferWait::Completed) {
    AbandonToTheDriver();
    return Outcome{IoStatus::Failed, 0};
  }
  (void)file.Finish(io);
  return Outcome{unfinished, 0};
}

void OverlappedConnection::AbandonToTheDriver() {
  // Closing the handle or freeing the slot could let the driver write into freed memory when it
  // ends the transfer at last; both stay as they are until the process ends.
  (void)file_.release();
  (void)slot_.release();
}

}  // namespace halvane
