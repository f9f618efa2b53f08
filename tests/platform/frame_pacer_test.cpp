// The frame pacing of the terminal presenter: when a busy program may send the next frame.
#include "platform/frame_pacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::FramePacer;

TEST(FramePacer, TheFirstFrameIsDueAtOnceAndTheNextOneAnIntervalLater) {
  FramePacer pacer(40);
  EXPECT_TRUE(pacer.Due(0));
  EXPECT_TRUE(pacer.KeepingUp());
  pacer.Sent(1000, 50);
  EXPECT_FALSE(pacer.Due(1000));
  EXPECT_FALSE(pacer.Due(1039));
  EXPECT_TRUE(pacer.Due(1040));
  // Nothing had changed at a look: the next look is an interval later as well.
  pacer.Looked(1100);
  EXPECT_FALSE(pacer.Due(1139));
  EXPECT_TRUE(pacer.Due(1140));
}

// Frames that take long to write stretch the interval to four times their (smoothed) write
// time, up to a second; one slow write among quick ones is a busy machine, not a slow terminal.
TEST(FramePacer, SlowWritesStretchTheIntervalAndMarkTheTerminalSlow) {
  const struct {
    const char* what;
    std::vector<uint64_t> writesUs;
    uint64_t intervalMs;
    bool keepingUp;
  } cases[] = {
      {"quick writes", {30, 80, 40, 60}, 40, true},
      {"one write held up by the machine", {50, 50, 50, 60000}, 60, true},
      {"a link of 9600 bits a second", {100000, 100000, 100000, 100000}, 273, false},
      {"a stalled terminal", {2000000, 2000000, 2000000}, 1000, false},
      {"a slow spell that is over", {100000, 100000, 50, 50, 50, 50, 50, 50, 50}, 40, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FramePacer pacer(40);
    uint64_t now = 0;
    for (uint64_t us : c.writesUs) {
      now += 1000;
      pacer.Sent(now, us);
    }
    EXPECT_EQ(pacer.IntervalMs(), c.intervalMs);
    EXPECT_EQ(pacer.KeepingUp(), c.keepingUp);
    EXPECT_FALSE(pacer.Due(now + c.intervalMs - 1));
    EXPECT_TRUE(pacer.Due(now + c.intervalMs));
  }
}

}  // namespace
