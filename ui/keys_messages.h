// Keyboard layer, attention sounds, message boxes, the shadow button and the progress
// gauge.  (The file queries the screens' callers use are those of support/file_queries.h.)
//
// Key codes are one byte: the character's code, or 128 + the BIOS scan code for a
// key without a character (Home 199, Up 200, PgUp 201, Left 203, Right 205, End 207,
// Down 208, PgDn 209, Insert 210, Delete 211, F1 187 ... F10 196).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/geometry.h"

namespace ui {

// Start-up: flushes the type-ahead and sets the key reader to ReadKeyCode.
void StartKeyboard();

// The key reader slot: one replaceable operation that returns the next key code.
// The message box, the line editor and the error screen read every key through it.
using KeyReaderFn = uint8_t (*)();
void SetKeyReader(KeyReaderFn reader);  // nullptr puts ReadKeyCode back
KeyReaderFn GetKeyReader();
uint8_t KeyReader();  // calls the slot

uint8_t ReadKeyCode();  // waits for a key (giving up time slices) and returns its code
// True when the next waiting key has that code; it is then removed.  Otherwise false
// and the waiting key (if any) stays.
bool KeyWaiting(uint8_t code);
void FlushKeyboard();

void Beep();   // 150 Hz for 100 ms, 400 Hz for 100 ms, silence
void Chirp();  // 1001 Hz up to 1150 Hz with no pause, silence

constexpr unsigned kPressMs = 250;
constexpr char kGaugeFill = '\xB1', kGaugeRest = '\xDB';

// Shows the "~"-marked text in a raised box from `at` (moved left so that the text
// ends by column 76), waits for one key through the key reader, plays the press
// animation and puts the screen back.  Returns the key.
uint8_t MessageBox(platform::Cell at, uint8_t attr, std::string_view text);

// The colours of a button: its text, the text between two bytes 1 (the hot letter), and
// the attribute whose background colour the shadow takes.
struct ButtonStyle {
  uint8_t textAttr = 0x07;
  uint8_t hotAttr = 0x07;
  uint8_t shadowSource = 0x07;
};

// A one-line button from `at`: byte 1 in the text switches to the hot attribute and back;
// a half-block shadow in the background colour of the shadow source, on black.
void ShadowButton(platform::Cell at, const ButtonStyle& style, std::string_view text);

// Draws the progress bar of `width` cells from `at` (and, while current < 2, the scale
// line below it); returns the percentage, rounded half to even.
int ShowGauge(platform::Cell at, int width, uint8_t attr, int32_t current, int32_t total);

}  // namespace ui
