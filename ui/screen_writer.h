// Screen writer and colour scheme: the lowest layer of the text user interface.
//
// Texts are std::string values of code-page-437 bytes, at most 255 characters (a
// longer argument is cut to its first 255).  Rows and columns count from 1 at the
// top left; places are the screen kit's Cell, Size and Rect, and every call takes where
// first, then how many, then the attributes, then what is written.  Everything is drawn
// through the platform screen kit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/geometry.h"

namespace ui {

using platform::Cell;
using platform::Rect;
using platform::Size;

// ---------------------------------------------------------------------------
// Colour scheme: the nine attributes every screen takes its colours from.

struct ColourScheme {
  uint8_t NormalAttr;     // window background and normal text
  uint8_t FrameAttr;      // frames of status boxes while they open and close
  uint8_t HighlightAttr;  // "~"-marked text, progress line, gauge, one-line notices
  uint8_t TitleAttr;      // window titles
  uint8_t StatusAttr;     // status notices, prompt box title
  uint8_t ListAttr;       // list windows (kept for list screens)
  uint8_t InputAttr;      // the text of an input field
  uint8_t MessageAttr;    // message box text
  uint8_t ButtonAttr;     // button text

  // Byte i of the record (0 = NormalAttr ... 8 = ButtonAttr).
  uint8_t Byte(int i) const;
  bool operator==(const ColourScheme&) const = default;
};
static_assert(sizeof(ColourScheme) == 9);

extern const ColourScheme kMonochromeScheme;
extern const ColourScheme kLightGrayScheme;
extern const ColourScheme kBlueScheme;
extern const ColourScheme kCyanScheme;
extern const ColourScheme kGreenScheme;
extern const ColourScheme kMagentaScheme;
extern const ColourScheme kRedScheme;

// The built-in scheme of that name ("LIGHTGRAY", "BLUE", "CYAN", "GREEN", "MAGENTA",
// "RED"; exact upper case), or nullptr.  The monochrome scheme has no name.
const ColourScheme* FindScheme(std::string_view name);

// The active colour scheme.
const ColourScheme& Colours();
// Copies the scheme into the active one, then applies the monochrome rule.
void SetColourScheme(const ColourScheme& scheme);
// SetColourScheme with the named built-in scheme; false (and nothing changes) for an
// unknown name.
bool SelectScheme(std::string_view name);
// True when the display has no colour: display kind 3, 5 or 7, or video mode 7.
bool MonochromeDisplay();
// On a monochrome display the active scheme becomes the monochrome scheme.
void ApplyMonochromeRule();

// ---------------------------------------------------------------------------
// Start-up: records the cursor position and shape found, puts the LIGHTGRAY values
// in the colour scheme and applies the monochrome rule.  Call after the screen kit
// has started.
void StartScreenWriter();
// The cursor as start-up found it.
struct CursorState {
  Cell at;
  uint16_t shape = 0;
};
CursorState StartupCursor();

// ---------------------------------------------------------------------------
// Writing.

void WriteAt(Cell at, uint8_t attr, std::string_view text);
// "~" switches between the normal and the highlight attribute and takes no cell.
void WriteMarked(Cell at, uint8_t highlightAttr, uint8_t normalAttr, std::string_view text);
// Bytes 1, 2 and 3 take no cell; byte k switches to attribute k (attribute 0 at the
// start), the same byte again switches back to the attribute in force before it.
// There is no attribute 3: byte 3 keeps the attribute in force.
void WriteSwitched(Cell at, uint8_t attr0, uint8_t attr1, uint8_t attr2, std::string_view text);
// Animated reveal of the text, centred on its middle, one character a step.
void RevealText(Cell at, uint8_t attr, unsigned stepMs, std::string_view text);

int CentreRow();  // ScreenRows div 2
int CentreCol();  // ScreenCols div 2

// The attribute of a cell; 0 for a cell off the screen.
uint8_t AttrAt(Cell cell);
// The attribute with its foreground (part 0) or background (part 1) replaced by
// colour; black on black comes back as 07h.
uint8_t Recolour(uint8_t colour, uint8_t attr, int part);

constexpr int kForeground = 0, kBackground = 1;
// Parts of an attribute: the blink bit, and the two colours the bevels and the gauge use.
constexpr uint8_t kBlinkBit = 0x80;
constexpr uint8_t kBlack = 0, kWhite = 15;
// The attribute without its blink bit: a colour that blinks as a notice, shown steady.
constexpr uint8_t Steady(uint8_t attr) {
  return uint8_t(attr & ~kBlinkBit);
}

// ---------------------------------------------------------------------------
// Cursor.

void SetCursorPos(Cell at);  // absolute screen position
uint16_t GetCursorShape();   // start scan line << 8 | end scan line
void SetCursorShape(uint16_t shape);
void HideCursor();
void ShowCursor();
uint16_t SaveCursorHide();  // GetCursorShape, then HideCursor

// ---------------------------------------------------------------------------
// Saved cells.

// A block of saved cells (two bytes each).  Obtained with the program's checked
// allocation, so that a shortage of memory is reported instead of ending the program.
class CellBlock {
 public:
  CellBlock() = default;
  CellBlock(const CellBlock&) = delete;
  CellBlock& operator=(const CellBlock&) = delete;
  CellBlock(CellBlock&& other) noexcept;
  CellBlock& operator=(CellBlock&& other) noexcept;
  ~CellBlock() { Release(); }

  bool Empty() const { return data_ == nullptr; }
  size_t Size() const { return size_; }
  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  // Replaces the block with a new one of that many bytes; false when no memory
  // could be had (the block is then left as it was).
  bool Allocate(size_t bytes);
  void Release();

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

struct ScreenSave {
  CellBlock block;          // ScreenRows x 160 bytes; empty when nothing is saved
  Cell cursor;              // absolute cursor position
  uint8_t textAttr = 0x07;  // current text attribute when saved
  uint16_t cursorShape = 0;
};

// Whole screen with cursor, shape and text attribute.  Without memory the
// out-of-memory notice is shown and the record stays empty.
void SaveScreen(ScreenSave& save);
// Puts everything back when the record holds a block; the record is empty afterwards.
void RestoreScreen(ScreenSave& save);

// Copies the rectangle's cells into the block, row by row.  With allocate set a block
// of the rectangle's size is obtained first (on failure: the out-of-memory notice,
// and the block is left as it was).  Without it, a block too small for the
// rectangle is left untouched and nothing is copied.
void SaveRect(const Rect& r, bool allocate, CellBlock& block);
// Copies the block back into the rectangle (nothing for an empty or too small block);
// with release set the block is released afterwards.
void RestoreRect(const Rect& r, bool release, CellBlock& block);

constexpr size_t kRowBytes = 160;
void SaveRow(int row, uint8_t* buffer160);
void RestoreRow(int row, const uint8_t* buffer160);

// The out-of-memory path: 220 Hz for 200 ms, " Out Of Memory !! " on the last row in
// the current text attribute, then a 5000 ms wait.
void OutOfMemoryNotice();

// ---------------------------------------------------------------------------
// Display kind: 0 none, 1 MDA, 2 CGA, 3 EGA mono, 4 EGA colour, 5 VGA mono,
// 6 VGA colour, 7 MCGA mono, 8 MCGA colour.  A terminal reports 6, or 5 when it
// shows no colours (video mode 7: NO_COLOR set or a terminal without colours).
int DisplayKind();

// ---------------------------------------------------------------------------
// Waiting.  Every animation, press and notice of the user interface waits through
// Wait.  Delays are on unless the environment variable QUIB_NO_DELAY is "1" when
// the program starts, or a test switches them off.
void Wait(unsigned ms);
// A tone of that length through the speaker (frequencies below 19 Hz stay silent but
// still wait).
void ToneMs(uint16_t hz, unsigned ms);
void SetDelaysEnabled(bool on);
bool DelaysEnabled();

// Test hook: while on, every CellBlock allocation fails as if memory were exhausted.
void SimulateOutOfMemory(bool on);

}  // namespace ui
