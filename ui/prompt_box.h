// The prompt box: a bevelled three-row box in the lower half of the screen with a
// title, a prompt text and one input field edited with the line editor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

constexpr int kPromptBoxHeight = 3, kPromptBoxWidth = 65;
constexpr int kPromptFieldSpace = 62;  // prompt and field together
constexpr uint8_t kPromptExitEnter = 13, kPromptExitEsc = 27, kPromptExitDown = 208;

// Top row and left column of the box: rows 14-16, columns 9-73 on 25 x 80.
int PromptBoxTop();
int PromptBoxLeft();

// Chirps, explodes the box open with the title centred on its top edge, edits `text`
// in a field of 62 - (length of prompt) positions after the prompt, then implodes the
// box.  exitKey is 13 (Enter), 27 (Esc) or 208 (Down).  The cursor is shown only while
// the field is edited.
void PromptBox(std::string& text, std::string_view title, std::string_view prompt, uint8_t boxAttr,
               uint8_t fieldAttr, uint8_t titleAttr, bool upperCase, uint8_t& exitKey);

}  // namespace ui
