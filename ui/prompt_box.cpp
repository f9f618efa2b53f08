/*
 * Opens a window, writes the prompt and lets EditLine edit the text in the rest of the row, then
 * closes the window if it opened one. The text keeps its edits on each exit key, so callers tell
 * Esc from Enter by the result.
 */
#include "ui/prompt_box.h"

#include <algorithm>

#include "platform/screen.h"
#include "ui/cells.h"
#include "ui/keys_messages.h"
#include "ui/line_editor.h"
#include "ui/screen_writer.h"
#include "ui/windows.h"

namespace ui {

Cell PromptBoxAt() {
  // On 25 x 80 the column is 40 - 26 - 5 = 9; with 50 rows the box starts at row 27.
  return Cell{CentreRow() + 2, CentreCol() - platform::ScreenCols() / 3 - 5};
}

PromptOptions SchemePrompt(std::string_view title, std::string_view prompt, bool upperCase) {
  const ColourScheme& c = Colours();
  // The title and prompt are kept as views, so their text must outlive the options.
  return PromptOptions{title, prompt, c.NormalAttr, c.InputAttr, c.StatusAttr, upperCase};
}

uint8_t PromptBox(std::string& text, const PromptOptions& options) {
  const std::string_view prompt = detail::TextArg(options.prompt);
  const Cell at = PromptBoxAt();
  const int promptLength = int(prompt.size());
  // AddRange returns a reference to the temporary set, so the result has to be copied, not bound
  // to a reference.
  const KeySet allowed = KeySet::Range(32, 127).AddRange(128, 168).AddRange(224, 239);
  const KeySet exits = KeySet::Of({kPromptExitEnter, kPromptExitEsc, kPromptExitDown});
  // A 12-character prompt leaves 50 positions. One of 62 or more leaves none, and each printable
  // key that does not end the edit then gets the error tone.
  const std::string picture(size_t(std::max(kPromptFieldSpace - promptLength, 0)), '#');

  Chirp();
  // When the stack is full the box cannot open: the field is still edited where the box
  // would be, but no window is closed afterwards (it would be someone else's).
  WindowStyle style;
  style.fillAttr = style.frameAttr = options.boxAttr;
  style.shadow = Shadow::Left;
  style.effect = Effect::Explode;
  style.bevel = Bevel::Sunken;
  const bool opened = OpenBevelled(Rect{at, Size{kPromptBoxHeight, kPromptBoxWidth}}, style);
  if (opened) WindowTitle(Edge::Top, Align::Centre, options.titleAttr, options.title);
  const Cell promptAt = at.Offset(1, 2);
  WriteAt(promptAt, options.boxAttr, prompt);
  ShowCursor();
  const uint8_t exitKey = EditLine(text, {.at = promptAt.Offset(0, promptLength),
                                          .attr = options.fieldAttr,
                                          .picture = picture,
                                          .allowed = allowed,
                                          .exits = exits,
                                          .upperCase = options.upperCase});
  HideCursor();
  if (opened) CloseWindow();
  return exitKey;
}

}  // namespace ui
