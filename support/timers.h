// Tick timers, the millisecond delay and the speaker.
//
// Elapsed time is measured in BIOS ticks (1,573,040 a day, reset at midnight) and
// rendered as the minutes-and-seconds text of the progress display.
#pragma once

#include <cstdint>
#include <string>

namespace support {

constexpr int32_t kTicksPerDay = 1573040;

struct Timer {
  int32_t start = 0;  // BIOS tick count when started
};

void StartTimer(Timer& timer);
int32_t ElapsedTicks(const Timer& timer);     // across one midnight
int32_t ElapsedSeconds(const Timer& timer);   // rounded to the nearest second
std::string ElapsedText(const Timer& timer);  // "MM:SS", minutes not limited to 2 digits

// The rules behind the three above, on given values.
int32_t TicksBetween(int32_t start, int32_t now);
int32_t TicksToSeconds(int32_t ticks);  // (ticks + 9) * 92 div 1675
std::string SecondsText(int32_t seconds);

// Start-up step of the speaker and delay module: speaker off.
void StartSpeaker();
// Measures how many busy-wait units of 55 steps fit into one timer tick (the delay
// unit), counting them for about a millisecond of the monotonic clock.  DelayMs itself
// sleeps on the host clock and does not depend on it.
uint16_t CalibrateDelay();
uint16_t DelayUnit();  // 55 until CalibrateDelay has run

void DelayMs(uint16_t ms);  // about ms milliseconds; 0 returns at once
void SoundOn(uint16_t hz);  // below 19 Hz ignored
void SoundOff();
void Tone(uint16_t hz, uint16_t ms);  // SoundOn, DelayMs(ms), SoundOff
void ShortBeep();                     // Tone(660, 50)

// The divisor timer 2 would hold: 1,193,181 div f of the last tone switched on.  Whether the
// speaker sounds is platform::SpeakerSounding.
uint16_t SpeakerDivisor();

}  // namespace support
