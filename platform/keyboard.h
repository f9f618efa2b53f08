// The keyboard: key codes of one byte each (the character's code, or 128 + the BIOS scan code for
// a key without a character), delivered through a type-ahead buffer.
//
// With the terminal presenter running, input bytes are read from the terminal and decoded
// (KeyDecoder) into the buffer.  Tests append scripted keys to the same buffer.  When no terminal
// is attached and the buffer is empty, ReadKeyBlocking returns Esc (27) at once, and
// GiveUpTimeSlice puts an Esc into the buffer, so that a run with too few scripted keys backs
// out instead of hanging; ScriptExhaustedCount() counts those Escs.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/keydecoder.h"

namespace platform {

// Key codes without a character (128 + scan code).
constexpr uint8_t kKeyHome = 199, kKeyUp = 200, kKeyPgUp = 201, kKeyLeft = 203, kKeyRight = 205,
                  kKeyEnd = 207, kKeyDown = 208, kKeyPgDn = 209, kKeyInsert = 210, kKeyDelete = 211,
                  kKeyF1 = 187, kKeyF10 = 196, kKeyShiftTab = 143;
constexpr uint8_t kKeyEnter = 13, kKeyEsc = 27, kKeyBackspace = 8, kKeyTab = 9;

// Each of these first presents the screen (so a running display stays current while the
// program only looks at the keyboard) and reads the terminal's pending input, without waiting.
bool KeyAvailable();
uint8_t ReadKeyBlocking();  // next key code; waits for one (use this, not a polling loop)
// Next key code without removing it.  A peek decides (the Esc test between members): bytes of a
// key already begun are resolved at once rather than after the quiet time, the rest of a
// sequence on its way given a few milliseconds to arrive, a lone Esc byte taken as the Esc key.
bool PeekKey(uint8_t& code);
void FlushKeys();  // discards the type-ahead and any input not read yet
void PushScriptedKeys(std::string_view codes);  // appended to the type-ahead
// Presents the screen, then waits a little (up to ~10 ms) or until input arrives.  Without a
// terminal and with an empty buffer: an Esc is put into the buffer (see above).
void GiveUpTimeSlice();
int ScriptExhaustedCount();

// Input beyond key codes, for programs that take the mouse (terminal::EnableMouse) or follow the
// terminal's size (FollowTerminalSize).  Mouse reports wait in the type-ahead among the keys, in
// the order they came; the key calls above pass over them (dropping them).
struct InputEvent {
  enum class Kind { Key, Mouse, Resize, Wake };
  Kind kind = Kind::Key;
  uint8_t key = 0;    // Kind::Key
  MouseReport mouse;  // Kind::Mouse
};
// The next key or mouse report, Resize once after the screen took a new size, or Wake once
// after PostWake; waits for one.  Without a terminal and with nothing scripted: the Esc key, as
// ReadKeyBlocking.
InputEvent ReadEventBlocking();
// From any thread: the waiting ReadEventBlocking returns a Wake event (work in the background
// has something to show).
void PostWake();
void PushScriptedMouse(const MouseReport& report);

}  // namespace platform
