// The PC speaker, played as the terminal bell: one bell on each off->on transition of the
// speaker, so a beep or a chirp rings at most once.  QUIB_SOUND=off mutes it.  Never blocks.
#pragma once

#include <cstdint>

namespace platform {

void SpeakerOn(uint16_t hz);  // below 19 Hz: ignored, as the speaker would not sound
void SpeakerOff();
bool SpeakerSounding();
int BellCount();  // bells rung since the start (a muted speaker rings none)

}  // namespace platform
