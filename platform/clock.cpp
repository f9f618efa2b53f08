/*
 * Reads the two system clocks behind the program's timing. The wall clock gives a tick count for
 * the local time of day, while the monotonic clock, which clock changes do not set back, serves
 * timeouts and delays.
 */
#include "platform/clock.h"

#include <time.h>

#include <cerrno>

#include "platform/runtime.h"

namespace platform {

uint32_t BiosTicks() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  time_t secs = now.tv_sec;
  ::localtime_r(&secs, &local);
  uint64_t ms = (static_cast<uint64_t>(local.tm_hour) * 3600 + local.tm_min * 60 +
                 static_cast<uint64_t>(local.tm_sec)) *
                    1000 +
                static_cast<uint64_t>(now.tv_nsec / 1000000);
  // Scales by multiplying first, so no fraction is lost early: noon is 43200000 ms and gives
  // 786520 ticks.
  uint64_t ticks = ms * kTicksPerDay / 86400000ULL;
  return ticks >= kTicksPerDay ? kTicksPerDay - 1 : static_cast<uint32_t>(ticks);  // leap second
}

uint64_t MonotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec / 1000000);
}

void SleepMs(unsigned ms) {
  PresentBeforeWait();
  if (ms == 0) return;
  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  // The deadline is absolute, so a sleep resumed after a signal does not grow longer.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    PollBreak();  // Ctrl-C during a delay ends the program at once
  }
}

}  // namespace platform
