// When the terminal presenter may send a frame while the program is busy: one frame interval
// after the last one, and a longer interval while frames take long to write, so that a terminal
// on a slow link is sent no more than it can take in (a write into its full output queue blocks
// the program until the terminal has read enough).  The write time is smoothed over the last
// few frames, so that one write delayed by a busy machine does not count as a slow terminal.
#pragma once

#include <algorithm>
#include <cstdint>

namespace platform {

class FramePacer {
 public:
  // Frames that take longer than this to write, on average, come from a terminal that cannot
  // keep up (a full queue on a link of a few thousand bytes a second).
  static constexpr uint64_t kSlowWriteUs = 20000;
  // The busy program spends at most about a quarter of its time waiting for a slow terminal.
  static constexpr uint64_t kWriteShare = 4;
  static constexpr uint64_t kLongestIntervalMs = 1000;

  explicit FramePacer(uint64_t intervalMs) : baseMs_(intervalMs), intervalMs_(intervalMs) {}

  bool Due(uint64_t nowMs) const { return nowMs >= nextMs_; }
  bool KeepingUp() const { return averageUs_ <= kSlowWriteUs; }
  uint64_t IntervalMs() const { return intervalMs_; }

  // A frame was sent; its write ended at nowMs and took writeUs.
  void Sent(uint64_t nowMs, uint64_t writeUs) {
    averageUs_ = (3 * averageUs_ + writeUs) / 4;
    intervalMs_ = std::clamp(averageUs_ * kWriteShare / 1000, baseMs_, kLongestIntervalMs);
    nextMs_ = nowMs + intervalMs_;
  }
  // Nothing had changed: the next look is a frame interval away.
  void Looked(uint64_t nowMs) { nextMs_ = nowMs + intervalMs_; }

 private:
  uint64_t baseMs_;
  uint64_t intervalMs_;
  uint64_t nextMs_ = 0;
  uint64_t averageUs_ = 0;
};

}  // namespace platform
