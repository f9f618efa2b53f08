#include "ui/prompt_box.h"

#include <algorithm>

#include "platform/screen.h"
#include "ui/cells.h"
#include "ui/keys_messages.h"
#include "ui/line_editor.h"
#include "ui/screen_writer.h"
#include "ui/windows.h"

namespace ui {

int PromptBoxTop() {
  return CentreRow() + 2;
}
int PromptBoxLeft() {
  return CentreCol() - platform::ScreenCols() / 3 - 5;
}

void PromptBox(std::string& text, std::string_view title, std::string_view prompt, uint8_t boxAttr,
               uint8_t fieldAttr, uint8_t titleAttr, bool upperCase, uint8_t& exitKey) {
  prompt = detail::TextArg(prompt);
  const int top = PromptBoxTop(), left = PromptBoxLeft();
  const int promptLength = int(prompt.size());
  const KeySet allowed = KeySet::Range(32, 127).AddRange(128, 168).AddRange(224, 239);
  const KeySet exits = KeySet::Of({kPromptExitEnter, kPromptExitEsc, kPromptExitDown});
  const std::string picture(size_t(std::max(kPromptFieldSpace - promptLength, 0)), '#');

  Chirp();
  // When the stack is full the box cannot open: the field is still edited where the box
  // would be, but no window is closed afterwards (it would be someone else's).
  WindowStyle style;
  style.fillAttr = style.frameAttr = boxAttr;
  style.shadow = Shadow::Left;
  style.effect = Effect::Explode;
  style.bevel = Bevel::Sunken;
  const bool opened =
      OpenBevelled(Rect::Sized(left, top, kPromptBoxWidth, kPromptBoxHeight), style);
  if (opened) WindowTitle(Edge::Top, Align::Centre, titleAttr, title);
  WriteAt(top + 1, left + 2, boxAttr, prompt);
  ShowCursor();
  EditLine(text, top + 1, left + 2 + promptLength, allowed, exits, fieldAttr, picture, upperCase,
           exitKey);
  HideCursor();
  if (opened) CloseWindow();
}

}  // namespace ui
