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

namespace ui {

constexpr int kMaxWindows = 30;

// Frame styles: 0 none, 1..12 rows of the frame table; 11 marks a dialog window.
constexpr int kNoFrame = 0, kSingleFrame = 3, kDialogStyle = 11;
// Shadow types: 12 right and below, 13 left and below, anything else none.
constexpr int kShadowRight = 12, kShadowLeft = 13, kNoShadow = 0;
// Opening effects: 20 explode on opening and implode on closing, 21 (or any other) none.
constexpr int kExplode = 20, kNoEffect = 21;
// Bevels of DrawBevelBox: 7 raised, 8 sunken, anything else none.
constexpr int kRaised = 7, kSunken = 8;
// Title edges (5 is the bottom edge, any other value the top) and alignments (7 left,
// 8 right, any other value centred); nudges (1 one row up, 2 one row down).
constexpr int kTopEdge = 4, kBottomEdge = 5;
constexpr int kAlignCentre = 0, kAlignLeft = 7, kAlignRight = 8;
constexpr int kNoNudge = 0, kNudgeUp = 1, kNudgeDown = 2;

constexpr uint8_t kShadowAttr = 0x08;
constexpr unsigned kStepMs = 10, kCgaStepMs = 20;  // animation step delay
constexpr unsigned kStatusRevealMs = 10;

struct WindowRecord {
  uint8_t top = 0, left = 0, height = 0;
  uint8_t outerHeight = 0;  // dialogs: the outer box; others: the height asked for
  uint8_t width = 0;
  uint8_t fillAttr = 0, frameAttr = 0;
  uint8_t frameStyle = 0, shadowType = 0, effect = 0;
  uint8_t savedCol = 0, savedRow = 0;  // cursor inside this window, kept while one is above
};

// Rectangle in screen coordinates (inclusive).
struct Rect {
  int left, top, right, bottom;
  bool operator==(const Rect&) const = default;
};

// --- the stack --------------------------------------------------------------

// Empties the stack; record 0 becomes the whole screen.  With clear set, the text
// attribute becomes attr and the screen is cleared in it.
void ResetWindows(uint8_t attr, bool clear);

// Each returns false when the window was refused because 30 windows are open; the
// stack and the screen are then unchanged.
bool OpenWindow(int top, int left, int height, int width, uint8_t fillAttr, uint8_t frameAttr,
                int frameStyle, int shadowType, int effect);
// An outer raised box enclosing a sunken inner box (top, left, height, width).
bool OpenDialog(int top, int left, int height, int width, int outerHeight, uint8_t attr,
                int shadowType, int effect);
// A window whose frame is drawn bevelled; styles outside 2..4 become 3.
bool OpenBevelled(int top, int left, int height, int width, uint8_t fillAttr, uint8_t frameAttr,
                  int frameStyle, int shadowType, int effect, int bevel);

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
void WindowTitle(int edge, int alignment, uint8_t attr, std::string_view text);
void WindowTitleAt(int edge, int alignment, int nudge, uint8_t attr, std::string_view text);

// A notice box: bevelled window of three rows, the text revealed in it and then left
// blinking (while blink mode is on).  Close it with CloseWindow or CloseWindowPlain.
bool StatusBox(int row, int col, uint8_t fillAttr, uint8_t frameAttr, uint8_t textAttr,
               std::string_view text);
bool CentredStatusBox(uint8_t fillAttr, uint8_t frameAttr, uint8_t textAttr, std::string_view text);

// --- drawing ----------------------------------------------------------------

// Rectangles are clipped to the screen.  FillRect then puts the cursor at (1, 1).
void FillRect(int top, int left, int bottom, int right, uint8_t attr, char ch);
void ColourRect(int top, int left, int bottom, int right, uint8_t attr);
// A filled box, framed unless the style is 0; nothing when height or width is below 2.
void DrawBox(int top, int left, int height, int width, uint8_t fillAttr, uint8_t frameAttr,
             int frameStyle);
// A box with a black frame and bright edges (bevel 7 raised, 8 sunken); drawn
// exploding unless the effect is 21.
void DrawBevelBox(int top, int left, int height, int width, uint8_t attr, int frameStyle,
                  int effect, int bevel);
// DrawBox growing from the centre, one step per animation delay.
void ExplodeBox(int top, int left, int height, int width, uint8_t fillAttr, uint8_t frameAttr,
                int frameStyle);
void DrawShadow(int top, int left, int height, int width, uint8_t attr, int shadowType);

// Frame table: row 0 is the working copy, filled from the style drawn last.
// Characters in the order TL, BL, TR, BR, top, bottom, left, right.
using FrameChars = std::array<uint8_t, 8>;
const FrameChars& FrameRow(int style);

unsigned AnimationStepMs();  // 10, or 20 on a CGA

// Test hook: called with each box an explode or implode step draws, after drawing.
using AnimationObserver = void (*)(int top, int left, int height, int width);
void SetAnimationObserver(AnimationObserver observer);

// How many opens were refused since start-up (the notice is written to standard
// error when that is not the terminal being drawn on).
int RefusedOpenCount();

}  // namespace ui
