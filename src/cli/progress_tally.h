#pragma once

#include <algorithm>
#include <cstdint>

namespace halvane::cli {

// What one run's progress messages add up to: the image's size, the resends so far, and the
// percent last reported to a script (a block is a few milliseconds: an event for each would bury
// the log's lines in a script's input, and a percent is what a bar can show).
class ProgressTally {
 public:
  // The range message: a new image.
  void SetRange(int64_t size) {
    total_ = static_cast<uint64_t>(std::max<int64_t>(size, 0));
    Restart();
  }
  // A new update: nothing counted, nothing reported yet.
  void Restart() {
    retries_ = 0;
    lastPercent_ = kNoPercent;
  }
  // A block's position message: `attempts` is how many times the block was sent.
  void CountAttempts(uint8_t attempts) {
    if (attempts > 1)
      retries_ += attempts - 1u;
  }
  // Whether `position` is at another percent than the last one this said true for.
  bool AtNewPercent(uint64_t position) {
    const uint64_t percent = total_ == 0 ? 100 : std::min(position, total_) * 100 / total_;
    if (percent == lastPercent_)
      return false;
    lastPercent_ = percent;
    return true;
  }

  [[nodiscard]] uint64_t total() const { return total_; }
  [[nodiscard]] uint64_t retries() const { return retries_; }

 private:
  static constexpr uint64_t kNoPercent = UINT64_MAX;

  uint64_t total_ = 0;
  uint64_t retries_ = 0;
  uint64_t lastPercent_ = kNoPercent;
};

}  // namespace halvane::cli
