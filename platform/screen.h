// The screen kit: a virtual PC text screen of ScreenRows() x ScreenCols() cells ("video memory":
// a code-page-437 character byte and an attribute byte per cell) that every part of the program
// writes and reads, and the presenter that shows it.  The installer's screen is 80 columns of 25,
// 43 or 50 rows; a program that asks for it (the reader) gets any size from 80 x 25 up to
// kMaxScreenCols x kMaxScreenRows, following the terminal's size while it runs.
//
// Two presenters exist.  The terminal presenter draws the cells into the user's terminal
// (/dev/tty, on the alternate screen), sending only the cells that changed since the last
// Present().  The headless presenter keeps the cells in memory only; tests read them back with
// RowText / RowAttrs / DumpScreen.  Everything else behaves the same with either presenter.
//
// Attribute byte: foreground colour in bits 0-3, background in bits 4-6, bit 7 blinks the cell
// while blink mode is on and gives a bright background (colours 8-15) while it is off.
// Rows and columns count from 1 at the top left.  Positions, sizes and windows are the Cell, Size
// and Rect of platform/geometry.h, and every call takes where first, then how many, then the
// attribute, then what is written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/geometry.h"

namespace platform {

constexpr int kScreenCols = 80;  // the PC text modes' width
// The largest free size: window records hold rows and columns in a byte.
constexpr int kMaxScreenRows = 255;
constexpr int kMaxScreenCols = 255;

enum class PresenterKind { Headless, Terminal };

// Starts the screen kit: 25 (or 43/50) rows of blanks in attribute 07h, full-screen window,
// cursor at (1,1) in its normal shape, blink mode on.  The terminal presenter opens /dev/tty,
// switches it to the alternate screen and to raw key input; it returns false (and leaves the kit
// headless) when there is no usable terminal.  Registers EndScreen as an exit step the first
// time.  Calling it again restarts the kit (a running terminal presenter is ended first).
bool StartScreen(PresenterKind kind, int rows = 25);
void EndScreen();  // presents the last frame, then restores the terminal as found (idempotent)
PresenterKind CurrentPresenter();

int ScreenRows();  // 25, 43 or 50 in the PC text modes
int ScreenCols();  // 80 in the PC text modes

// Free sizes, for programs that are not bound to the PC text modes.  SetScreenSize makes the
// screen that size (rows and columns each cut to the limits above, at least 25 x 80), blank in 07h,
// with the full-screen window and the cursor home; the terminal presenter shows a notice while the
// terminal is smaller.  FollowTerminalSize(rows) makes the screen the terminal's size (at least
// 80 x 25) now and whenever the terminal changes size: TakeResize() is then true once after each
// change, which the program answers by drawing everything again.  `rows` is the text mode asked
// for, read as "at least that many rows": 43 or 50 make Font8x8() true (so that the setting is
// kept), and the screen has that many rows wherever the terminal has them.
void SetScreenSize(Size size);
void FollowTerminalSize(int minRows);
bool TakeResize();

// ScreenRows()*ScreenCols()*2 bytes: char, attr, char, attr, ...  The pointer stays valid for the
// whole run (also across SetLines and size changes).  Direct writes are fine: the presenter
// compares with what it sent.
uint8_t* VideoMemory();
uint8_t CharAt(Cell cell);  // 0 outside the screen
uint8_t AttrAt(Cell cell);  // 0 outside the screen

// Direct write of a text from `at` in attr; runs on to the next row; cells past the last cell
// of the screen are not written.  Does not move the cursor.
void FastWrite(Cell at, uint8_t attr, std::string_view text);
void ChangeAttribute(Cell at, int count, uint8_t attr);  // attr of a run of cells
// Cell-block copies of `cells` cells, 2 bytes each, running on across rows; clipped at the end
// of the screen.
void MoveFromScreen(Cell at, int cells, uint8_t* dest);
void MoveToScreen(Cell at, int cells, const uint8_t* src);

// Text window (absolute 1-based coordinates, clipped to the screen) and the text attribute.
void SetWindow(const Rect& window);
Rect GetWindow();
void ClearWindow();  // fills the window with blanks in TextAttr() and homes the cursor
uint8_t TextAttr();
void SetTextAttr(uint8_t attr);

// Cursor: position relative to the text window (MoveCursorInWindow ignores positions outside
// the window) and absolute on the screen.
void MoveCursorInWindow(Cell cell);
Cell CursorInWindow();
void SetCursorAbs(Cell cell);
Cell GetCursorAbs();
// Shape word: start scan line << 8 | end scan line.  Bit 5 of the start line (2000h) hides the
// cursor.  Normal shape 0607h; hidden 2000h.
constexpr uint16_t kNormalCursorShape = 0x0607;
constexpr uint16_t kHiddenCursorShape = 0x2000;
uint16_t GetCursorShape();
void SetCursorShape(uint16_t shape);
void HideCursor();
void NormalCursor();

void SetBlink(bool on);
bool BlinkOn();

// Text modes: 25 rows, or 43/50 rows with the 8x8 font.  Switching clears the screen to blanks in
// 07h, resets the window to the full screen and homes the cursor.  false (nothing changed) for
// another row count or when the terminal cannot show that many rows.
bool SetLines(int rows);
bool Font8x8();  // true when 43/50 lines are active
// The text mode as one word, for remembering and restoring it: VideoMode() plus kFont8x8Mode when
// the 8x8 font is active.
constexpr uint16_t kFont8x8Mode = 0x100;
uint16_t CurrentTextMode();
// Restores a word from CurrentTextMode(); the 8x8 font gives 50 rows, or 43 when the terminal
// has room for 43 only.
bool SetTextMode(uint16_t mode);

// Display: video mode 3 (colour text) or 7 (monochrome: NO_COLOR set, or a terminal without
// colours).  DisplayCombination() is what the BIOS display combination service would report for
// the active display: 8 (VGA, colour monitor) or 7 (VGA, monochrome monitor).
int VideoMode();
uint8_t DisplayCombination();
bool EgaOrBetter();  // always true: 43/50 lines can be asked for

// Sending the screen.  The virtual screen is the one truth; the terminal is sent the cells that
// differ from what it shows, at three kinds of moments:
//   - Present: at once.  The kit calls it before it waits for a key, delays or ends (the program
//     is idle then, so a frame costs it nothing).
//   - PresentBeforeWork: the drawing just made is to be seen while long work runs (a status
//     notice, a progress line).  Sent at once while the terminal keeps up; on a terminal that is
//     slow to take frames it waits for the next frame time like PresentWhenDue.
//   - PresentWhenDue: while the program is busy.  Sent only when a frame interval has passed
//     since the last frame; else nothing happens (one cheap clock read).  File reads and writes
//     and PollBreak (the safe points of rewrites and directory walks) call it through the
//     runtime's KeepScreenCurrent, key peeks directly, so a changed screen reaches the terminal
//     within a frame interval during long work.
// The frame interval is kFrameIntervalMs, longer on a terminal whose frames take long to write
// (a slow link), so that the output never piles up.  Nothing is sent while headless.
constexpr int kFrameIntervalMs = 40;
void Present();
void PresentBeforeWork();
void PresentWhenDue();
// A drawing that PresentWhenDue renews before each frame it sends, such as a clock of the work
// under way, so that the screen stays current while the program is busy; nullptr for none.
void SetBusyRedraw(std::function<void()> redraw);

// Test helpers (any presenter).
std::string RowText(int row);   // the row's ScreenCols() character bytes (CP437)
std::string RowAttrs(int row);  // the row's ScreenCols() attribute bytes
std::string RowUtf8(int row);   // the row's characters as UTF-8
std::string DumpScreen();       // every row as "NN|text|" (UTF-8), then "NN|attrs|" in hex
int PresentCount();             // how often the screen was presented (flush points)

}  // namespace platform
