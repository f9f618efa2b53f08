// Time: the BIOS tick count derived from the wall clock, and a millisecond delay.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint32_t kTicksPerDay = 1573040;  // 1800B0h, the BIOS count at midnight

uint32_t BiosTicks();       // ticks since local midnight, 0 .. kTicksPerDay - 1
uint64_t MonotonicMs();     // milliseconds of a monotonic clock (for timeouts)
void SleepMs(unsigned ms);  // presents the screen, then sleeps the full duration

}  // namespace platform
