#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace halvane {

// Every deadline of the update (report limits, the bootloader wait, the pause before the last
// version query) is measured on a Clock, so tests can run them on virtual time.
//
// Thread safety: all members may be called from any thread.
class Clock {
 public:
  using Duration = std::chrono::milliseconds;
  using TimePoint = std::chrono::time_point<std::chrono::steady_clock, Duration>;

  virtual ~Clock() = default;

  // Monotonic time, for deadlines measured in milliseconds.
  [[nodiscard]] virtual TimePoint Now() const = 0;
  // Calendar time in whole seconds (the bootloader deadline counts whole seconds).
  [[nodiscard]] virtual int64_t CalendarSeconds() const = 0;
  // The same calendar time in milliseconds (CalendarSeconds() is this divided by 1000, rounded
  // down), so a waiter can tell when the next whole calendar second begins.
  [[nodiscard]] virtual int64_t CalendarMilliseconds() const { return CalendarSeconds() * 1000; }
  // Blocks the calling thread for `duration`.
  virtual void SleepFor(Duration duration) = 0;
  // Waits on `cv` (with `lock` held on entry and on return) until `ready` returns true or
  // `deadline` has passed. Returns the last value of `ready`.
  virtual bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                         TimePoint deadline, const std::function<bool()>& ready) = 0;
};

// The machine's clocks.
class SystemClock final : public Clock {
 public:
  [[nodiscard]] TimePoint Now() const override;
  [[nodiscard]] int64_t CalendarSeconds() const override;
  [[nodiscard]] int64_t CalendarMilliseconds() const override;
  void SleepFor(Duration duration) override;
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 TimePoint deadline, const std::function<bool()>& ready) override;

  // One clock for the whole process.
  static SystemClock& Instance();
};

// Virtual time for tests and the emulated device: time stands still until a sleep or a wait
// moves it. SleepFor advances at once. WaitUntil gives other threads a short real slice to make
// `ready` true and, when they do not, advances virtual time by one step (never past the
// deadline), so a 10-second wait that nobody ends costs about 100 real slices.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Duration step = Duration(100),
                       std::chrono::microseconds realSlice = std::chrono::microseconds(500));

  [[nodiscard]] TimePoint Now() const override;
  [[nodiscard]] int64_t CalendarSeconds() const override;
  [[nodiscard]] int64_t CalendarMilliseconds() const override;
  void SleepFor(Duration duration) override;
  bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 TimePoint deadline, const std::function<bool()>& ready) override;

  // Moves virtual time forward by `duration`.
  void Advance(Duration duration);

 private:
  std::atomic<int64_t> nowMs_;
  Duration step_;
  std::chrono::microseconds realSlice_;
};

}  // namespace halvane
