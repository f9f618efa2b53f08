// The prompt box: a bevelled three-row box in the lower half of the screen with a
// title, a prompt text and one input field edited with the line editor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/geometry.h"

namespace ui {

constexpr int kPromptBoxHeight = 3, kPromptBoxWidth = 65;
constexpr int kPromptFieldSpace = 62;  // prompt and field together
constexpr uint8_t kPromptExitEnter = 13, kPromptExitEsc = 27, kPromptExitDown = 208;

// Top-left cell of the box: rows 14-16, columns 9-73 on 25 x 80.
platform::Cell PromptBoxAt();

// What a prompt box shows: the title on its top edge, the prompt before the field, the
// attributes of the box, the field and the title, and whether typed letters are upper-cased.
struct PromptOptions {
  std::string_view title;
  std::string_view prompt;
  uint8_t boxAttr = 0x07;
  uint8_t fieldAttr = 0x07;
  uint8_t titleAttr = 0x07;
  bool upperCase = false;
};

// Chirps, explodes the box open with the title centred on its top edge, edits `text`
// in a field of 62 - (length of prompt) positions after the prompt, then implodes the
// box.  Returns the exit key: 13 (Enter), 27 (Esc) or 208 (Down).  The cursor is shown
// only while the field is edited.
uint8_t PromptBox(std::string& text, const PromptOptions& options);

// Options in the active colour scheme: NormalAttr for the box, InputAttr for the field and
// StatusAttr for the title.
PromptOptions SchemePrompt(std::string_view title, std::string_view prompt, bool upperCase);

}  // namespace ui
