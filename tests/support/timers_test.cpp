/*
 * Checks tick arithmetic, time texts and the speaker. The speaker functions keep state between
 * calls (the divisor, the delay unit), so their fixture starts the speaker afresh, with sound off,
 * before each test.
 */
#include "support/timers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sound.h"

namespace {

using namespace support;

TEST(Timers, TicksAcrossMidnight) {
  // The earlier reading comes first. A smaller second value means that midnight lies between:
  // 1573040 - 1573000 + 40 = 80.
  EXPECT_EQ(TicksBetween(1573000, 40), 80);
  EXPECT_EQ(TicksBetween(100, 100), 0);
  EXPECT_EQ(TicksBetween(100, 250), 150);
  EXPECT_EQ(TicksBetween(1, 0), kTicksPerDay - 1);  // the longest measurable span
}

TEST(Timers, SecondsAndText) {
  struct Case {
    int32_t ticks, seconds;
  };
  // Rounds to the nearest second at about 18.2 ticks each: 9 ticks are 0.49 s and give 0, 10 are
  // 0.55 s and give 1.
  const std::vector<Case> rounding = {{0, 0}, {9, 0}, {10, 1}, {18, 1}, {28, 2}, {1573039, 86400}};
  for (const Case& c : rounding)
    EXPECT_EQ(TicksToSeconds(c.ticks), c.seconds) << c.ticks;

  struct TextCase {
    int32_t seconds;
    std::string text;
  };
  const std::vector<TextCase> texts = {{0, "00:00"},   {61, "01:01"},    {599, "09:59"},
                                       {600, "10:00"}, {7507, "125:07"}, {86400, "1440:00"}};
  for (const TextCase& c : texts)
    EXPECT_EQ(SecondsText(c.seconds), c.text) << c.seconds;
}

TEST(Timers, LiveTimerStartsNearZero) {
  Timer timer;
  StartTimer(timer);
  EXPECT_GE(ElapsedTicks(timer), 0);
  EXPECT_LE(ElapsedTicks(timer), 2);
  EXPECT_EQ(ElapsedText(timer), "00:00");
}

class SpeakerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QUIB_SOUND", "off", 1);
    StartSpeaker();
  }
};

TEST_F(SpeakerTest, FrequencyRules) {
  // 1193181 / 18 = 66287 does not fit a 16-bit divisor, so 18 stays silent; 1193181 / 19 = 62799
  // fits.
  SoundOn(18);
  EXPECT_FALSE(platform::SpeakerSounding());
  SoundOn(19);
  EXPECT_TRUE(platform::SpeakerSounding());
  EXPECT_EQ(SpeakerDivisor(), 62799);
  SoundOff();
  EXPECT_FALSE(platform::SpeakerSounding());
}

TEST_F(SpeakerTest, InaudibleToneStillWaits) {
  auto before = std::chrono::steady_clock::now();
  Tone(10, 100);
  auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_GE(waited, std::chrono::milliseconds(100));
  EXPECT_FALSE(platform::SpeakerSounding());
  EXPECT_EQ(SpeakerDivisor(), 0);  // never switched on
  ShortBeep();
  EXPECT_FALSE(platform::SpeakerSounding());
  EXPECT_EQ(SpeakerDivisor(), 1193181 / 660);
}

TEST_F(SpeakerTest, CalibrationCountsUnitsPerTick) {
  EXPECT_EQ(DelayUnit(), 55);
  uint16_t unit = CalibrateDelay();
  EXPECT_GT(unit, 0);
  EXPECT_EQ(DelayUnit(), unit);
}

}  // namespace
