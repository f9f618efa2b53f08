/*
 * One on/off flag turns tone requests into bells: while it is set, further SpeakerOn calls do
 * nothing, even at another pitch, until SpeakerOff clears it.
 */
#include "platform/sound.h"

#include <strings.h>

#include <cstdlib>

#include "platform/runtime.h"

namespace platform {
namespace {

struct SoundState {
  bool sounding = false;
  int bells = 0;
};

SoundState& S() {
  static SoundState state;
  return state;
}

bool Muted() {
  const char* v = std::getenv("QUIB_SOUND");
  if (v == nullptr) return false;
  return ::strcasecmp(v, "off") == 0 || ::strcasecmp(v, "0") == 0 || ::strcasecmp(v, "no") == 0;
}

}  // namespace

void SpeakerOn(uint16_t hz) {
  SoundState& s = S();
  if (hz < 19 || s.sounding) return;
  s.sounding = true;
  // Tested after the flag is set, so SpeakerSounding answers the same when muted.
  if (Muted()) return;
  ++s.bells;
  RingBell();
}

void SpeakerOff() {
  S().sounding = false;
}
bool SpeakerSounding() {
  return S().sounding;
}
int BellCount() {
  return S().bells;
}

}  // namespace platform
