// The window stack and the box-drawing primitives windows are made of.
//
// Every box the program shows is a window on one stack of at most 30.  Opening a
// window saves the cells it will cover (shadow included), draws the box with its
// frame, bevel, shadow and opening animation, and makes its inside the screen kit's
// text window; closing the top window plays the closing animation, puts the saved
// cells back and returns to the window below.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "ui/screen_writer.h"

namespace ui {

constexpr int kMaxWindows = 30;

// The styles of windows and boxes.  Each has the numeric code it is stored (WindowRecord) and
// configured as; a code without a name here acts as the rules below say.
//
// Frame styles: 0 none, 1..12 rows of the frame table; 11 marks a dialog window.
enum class FrameStyle : uint8_t { None = 0, Single = 3, Double = 4, Dialog = 11 };
// Shadows: right and below, left and below; any other code none, and the program's own code
// for none is 11 (the whole screen's record carries it, and the installer's main window).
enum class Shadow : uint8_t { None = 11, Right = 12, Left = 13 };
// Opening effects: explode on opening and implode on closing; any other code none.
enum class Effect : uint8_t { Explode = 20, None = 21 };
// Bevels of DrawBevelBox; any other code none.
enum class Bevel : uint8_t { None = 0, Raised = 7, Sunken = 8 };
// Title edges (any code but Bottom is the top), alignments (any other code centred) and
// nudges (one row up or down).
enum class Edge : uint8_t { Top = 4, Bottom = 5 };
enum class Align : uint8_t { Centre = 0, Left = 7, Right = 8 };
enum class Nudge : uint8_t { None = 0, Up = 1, Down = 2 };

// The numeric code of a style.
template <typename Style>
constexpr uint8_t StyleCode(Style style) {
  return static_cast<uint8_t>(style);
}

// How a window looks: colours, frame, shadow, opening effect and (for OpenBevelled) bevel.
struct WindowStyle {
  uint8_t fillAttr = 0x07;
  uint8_t frameAttr = 0x07;
  FrameStyle frame = FrameStyle::Single;
  Shadow shadow = Shadow::None;
  Effect effect = Effect::None;
  Bevel bevel = Bevel::None;
};

// A dialog's look: the rows of its outer box (a count not above the inner box's rows, 0 for one,
// gives the inner box's rows and two more), the attribute of both boxes, the outer box's shadow
// and opening effect.
struct DialogStyle {
  int outerHeight = 0;
  uint8_t attr = 0x07;
  Shadow shadow = Shadow::None;
  Effect effect = Effect::None;
};

constexpr uint8_t kShadowAttr = 0x08;
constexpr unsigned kStepMs = 10, kCgaStepMs = 20;  // animation step delay
constexpr unsigned kStatusRevealMs = 10;

// The colours of a notice box: its inside, its frame while it opens and closes, its text.
struct StatusStyle {
  uint8_t fillAttr = 0x07;
  uint8_t frameAttr = 0x07;
  uint8_t textAttr = 0x07;
};

struct WindowRecord {
  uint8_t top = 0, left = 0, height = 0;
  uint8_t outerHeight = 0;  // dialogs: the outer box; others: the height asked for
  uint8_t width = 0;
  uint8_t fillAttr = 0, frameAttr = 0;
  uint8_t frameStyle = 0, shadowType = 0, effect = 0;
  uint8_t savedCol = 0, savedRow = 0;  // cursor inside this window, kept while one is above

  Rect Box() const { return Rect{Cell{top, left}, Size{height, width}}; }
  Cell SavedCursor() const { return Cell{savedRow, savedCol}; }
};

// --- the stack --------------------------------------------------------------

// Empties the stack; record 0 becomes the whole screen.  With clear set, the text
// attribute becomes attr and the screen is cleared in it.
void ResetWindows(uint8_t attr, bool clear);

// Each returns false when the window was refused because 30 windows are open; the
// stack and the screen are then unchanged.
bool OpenWindow(const Rect& box, const WindowStyle& style);
// An outer raised box of `style.outerHeight` rows enclosing a sunken inner box.
bool OpenDialog(const Rect& inner, const DialogStyle& style);
// A window whose frame is drawn bevelled (style.bevel); frame styles outside 2..4 become 3.
bool OpenBevelled(const Rect& box, const WindowStyle& style);

void CloseWindow();       // the top window, with its own effect; nothing when none is open
void CloseWindowPlain();  // the same without animation
void CloseAll();
void CloseAllPlain();

int WindowCount();
const WindowRecord& WindowAt(int index);  // 0 = the whole screen .. WindowCount()
const WindowRecord& TopWindow();
// The cells a window saves: shadow and dialog rules, cut to the screen.
Rect SaveUnderRect(const WindowRecord& record);
// Inside of a window: the whole box without a frame, else one cell less on each side.
Rect InsideRect(const WindowRecord& record);

// Titles on the top window.
void WindowTitle(Edge edge, Align alignment, uint8_t attr, std::string_view text);
void WindowTitleAt(Edge edge, Align alignment, Nudge nudge, uint8_t attr, std::string_view text);

// A notice box from `at`: bevelled window of three rows, the text revealed in it and then left
// blinking (while blink mode is on).  Close it with CloseWindow or CloseWindowPlain.
bool StatusBox(Cell at, const StatusStyle& style, std::string_view text);
bool CentredStatusBox(const StatusStyle& style, std::string_view text);

// --- drawing ----------------------------------------------------------------

// Rectangles are clipped to the screen.  FillRect then puts the cursor at (1, 1).
void FillRect(const Rect& r, uint8_t attr, char ch);
void ColourRect(const Rect& r, uint8_t attr);
// A filled box, framed unless the style is 0; nothing when height or width is below 2.
void DrawBox(const Rect& box, uint8_t fillAttr, uint8_t frameAttr, FrameStyle frame);
// A box with a black frame and bright edges (raised or sunken); drawn exploding unless the
// effect is Effect::None.
void DrawBevelBox(const Rect& box, uint8_t attr, FrameStyle frame, Effect effect, Bevel bevel);
// DrawBox growing from the centre, one step per animation delay.
void ExplodeBox(const Rect& box, uint8_t fillAttr, uint8_t frameAttr, FrameStyle frame);
void DrawShadow(const Rect& box, uint8_t attr, Shadow shadow);

// Frame table: row 0 is the working copy, filled from the style drawn last.
// Characters in the order TL, BL, TR, BR, top, bottom, left, right.
using FrameChars = std::array<uint8_t, 8>;
const FrameChars& FrameRow(int style);

unsigned AnimationStepMs();  // 10, or 20 on a CGA

// Test hook: called with each box an explode or implode step draws, after drawing.
using AnimationObserver = void (*)(const Rect& box);
void SetAnimationObserver(AnimationObserver observer);

// How many opens were refused since start-up (the notice is written to standard
// error when that is not the terminal being drawn on).
int RefusedOpenCount();

}  // namespace ui
