#include "support/timers.h"

#include <chrono>
#include <cstdio>

#include "platform/clock.h"
#include "platform/sound.h"

namespace support {
namespace {

constexpr uint16_t kInitialDelayUnit = 55;
constexpr uint32_t kTimerClock = 1193181;  // timer-2 input clock, Hz
constexpr uint16_t kLowestTone = 19;

struct TimersState {
  uint16_t delayUnit = kInitialDelayUnit;
  uint16_t divisor = 0;
};

TimersState& State() {
  static TimersState state;
  return state;
}

// One busy-wait unit: counts the delay unit down to 1.
void BusyWaitUnit(uint16_t unit) {
  // Volatile makes the compiler keep each step of a loop that has no other effect.
  volatile uint16_t n = unit;
  while (n > 1)
    n = uint16_t(n - 1);
}

}  // namespace

int32_t TicksBetween(int32_t start, int32_t now) {
  if (now >= start) return now - start;
  return kTicksPerDay - start + now;  // the count passed midnight
}

int32_t TicksToSeconds(int32_t ticks) {
  // A second is 1675/92, about 18.2, ticks, and the 9 added is half of that: 9 ticks give 1656 /
  // 1675 = 0, 10 ticks give 1748 / 1675 = 1.
  return (ticks + 9) * 92 / 1675;
}

std::string SecondsText(int32_t seconds) {
  int32_t minutes = seconds / 60;
  int32_t rest = seconds - 60 * minutes;
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d", int(minutes), int(rest));
  return text;
}

void StartTimer(Timer& timer) {
  timer.start = int32_t(platform::BiosTicks());
}

int32_t ElapsedTicks(const Timer& timer) {
  return TicksBetween(timer.start, int32_t(platform::BiosTicks()));
}

int32_t ElapsedSeconds(const Timer& timer) {
  return TicksToSeconds(ElapsedTicks(timer));
}

std::string ElapsedText(const Timer& timer) {
  return SecondsText(ElapsedSeconds(timer));
}

void StartSpeaker() {
  TimersState& s = State();
  s.delayUnit = kInitialDelayUnit;
  s.divisor = 0;
  SoundOff();
}

uint16_t CalibrateDelay() {
  // Busy-wait units are counted for about a millisecond of the monotonic clock and scaled to
  // the length of a timer tick (65,536 periods of the timer clock): the same measure as
  // counting them through a whole tick, without waiting for one, twice over, at start-up.
  using Clock = std::chrono::steady_clock;
  TimersState& s = State();
  s.delayUnit = kInitialDelayUnit;
  const auto start = Clock::now();
  uint64_t runs = 0;
  std::chrono::nanoseconds spent{0};
  do {
    BusyWaitUnit(s.delayUnit);
    ++runs;
    spent = Clock::now() - start;
  } while (spent < std::chrono::milliseconds(1));
  constexpr double kTickNs = 65536.0 * 1e9 / kTimerClock;
  const double perTick = static_cast<double>(runs) * kTickNs / static_cast<double>(spent.count());
  s.delayUnit = perTick >= 0xFFFF ? uint16_t{0xFFFF} : static_cast<uint16_t>(perTick);
  return s.delayUnit;
}

uint16_t DelayUnit() {
  return State().delayUnit;
}

void DelayMs(uint16_t ms) {
  // The host clock keeps the duration exactly; no busy-wait is needed.
  if (ms != 0) platform::SleepMs(ms);
}

void SoundOn(uint16_t hz) {
  if (hz < kLowestTone) return;
  TimersState& s = State();
  s.divisor = uint16_t(kTimerClock / hz);
  platform::SpeakerOn(hz);
}

void SoundOff() {
  platform::SpeakerOff();
}

void Tone(uint16_t hz, uint16_t ms) {
  SoundOn(hz);
  DelayMs(ms);
  SoundOff();
}

void ShortBeep() {
  Tone(660, 50);
}

uint16_t SpeakerDivisor() {
  return State().divisor;
}

}  // namespace support
