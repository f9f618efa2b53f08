// The line editor: edits one line of text in place on a screen row until a key of a
// caller-given exit set is pressed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/geometry.h"

namespace ui {

// A set of key codes: bit k of byte k div 8 stands for code k.
struct KeySet {
  std::array<uint8_t, 32> bits{};

  static KeySet Of(std::initializer_list<uint8_t> codes);
  static KeySet Range(uint8_t first, uint8_t last);
  KeySet& Add(uint8_t code);
  KeySet& AddRange(uint8_t first, uint8_t last);
  bool Contains(uint8_t code) const { return (bits[code >> 3] >> (code & 7)) & 1u; }
};

constexpr uint16_t kErrorToneHz = 220;
constexpr unsigned kErrorToneMs = 200;

// A field of the line editor: where it starts, its attribute, its picture (one placeholder
// per position), the keys it takes, the keys that end the edit, and whether typed letters
// are upper-cased.
struct LineField {
  platform::Cell at;
  uint8_t attr = 0x07;
  std::string_view picture;
  KeySet allowed;
  KeySet exits;
  bool upperCase = false;
};

// Edits `text` (at most 255 characters) in the field.  Printable keys (32-126, 128-168,
// 224-239) in the allowed set are inserted (upper-cased with the switch set); the first
// key since the start replaces the offered value.  Editing keys: Left/Ctrl+S,
// Right/Ctrl+D, Home/Ctrl+A, End/Ctrl+F, Delete/Ctrl+G, Backspace, Ctrl+R (restore the
// starting value), Ctrl+Y (clear).  Ends when a key whose upper-case form is in the exit
// set is read, and returns that form.  Keys are read through the key reader; the text
// attribute is the field attribute while editing and is restored at the end.
uint8_t EditLine(std::string& text, const LineField& field);

}  // namespace ui
