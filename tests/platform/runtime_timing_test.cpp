// The BIOS tick count, the delay and the speaker bell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/clock.h"
#include "platform/screen.h"
#include "platform/sound.h"

namespace platform {
namespace {

TEST(Clock, TicksCountFromLocalMidnight) {
  // Read the wall clock on both sides, so that a second boundary in between does no harm.
  time_t before = std::time(nullptr);
  uint32_t ticks = BiosTicks();
  time_t after = std::time(nullptr);
  auto since_midnight = [](time_t t) {
    tm local{};
    localtime_r(&t, &local);
    return local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec;
  };
  ASSERT_LT(ticks, kTicksPerDay);
  long lo = since_midnight(before) * 1573040L / 86400L;
  long hi = (since_midnight(after) + 1) * 1573040L / 86400L;
  if (lo <= hi) {  // not across midnight
    EXPECT_GE(static_cast<long>(ticks), lo);
    EXPECT_LE(static_cast<long>(ticks), hi);
  }
}

TEST(Clock, SleepKeepsItsDurationAndPresentsFirst) {
  ASSERT_TRUE(StartScreen(PresenterKind::Headless));
  int presented = PresentCount();
  uint64_t start = MonotonicMs();
  SleepMs(30);
  EXPECT_GE(MonotonicMs() - start, 30u);
  EXPECT_EQ(PresentCount(), presented + 1);
  SleepMs(0);
}

TEST(Speaker, OneBellPerSoundAndNoneWhenMuted) {
  ::unsetenv("QUIB_SOUND");
  int bells = BellCount();
  // A chirp: many frequencies without a pause, then silence, rings once.
  for (int k = 1; k <= 150; ++k)
    SpeakerOn(static_cast<uint16_t>(1000 + k));
  EXPECT_TRUE(SpeakerSounding());
  SpeakerOff();
  EXPECT_EQ(BellCount(), bells + 1);
  SpeakerOn(18);  // too low for the speaker: nothing
  EXPECT_FALSE(SpeakerSounding());
  SpeakerOn(19);
  SpeakerOff();
  EXPECT_EQ(BellCount(), bells + 2);
  ::setenv("QUIB_SOUND", "off", 1);
  SpeakerOn(440);
  SpeakerOff();
  EXPECT_EQ(BellCount(), bells + 2);
  ::unsetenv("QUIB_SOUND");
}

}  // namespace
}  // namespace platform
