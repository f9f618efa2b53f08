#include "platform/screen.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/cp437.h"
#include "platform/frame_pacer.h"
#include "platform/runtime.h"
#include "platform/terminal.h"

namespace platform {
namespace {

struct ScreenState {
  std::array<uint8_t, kMaxScreenRows * kMaxScreenCols * 2> cells{};
  int rows = 25;
  int cols = kScreenCols;
  int followMinRows = 0;  // > 0: the screen follows the terminal's size; the rows asked for
  bool resized = false;
  Rect window{Cell{1, 1}, Size{25, kScreenCols}};
  uint8_t textAttr = 0x07;
  Cell cursor{1, 1};  // absolute
  uint16_t shape = kNormalCursorShape;
  bool blink = true;
  PresenterKind kind = PresenterKind::Headless;
  bool monochrome = false;
  int presentCount = 0;
  bool exitStepAdded = false;
  FramePacer pacer{kFrameIntervalMs};
  std::thread::id owner;             // the thread that started the screen: the only one that sends
  std::function<void()> busyRedraw;  // renews a drawing before each frame of busy work
  bool redrawing = false;

  // Cells hold spaces even before StartScreen, so early reads and dumps show an empty screen
  // instead of zero bytes.
  ScreenState() { Blank(); }
  void Blank() {
    for (size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
  }
};

ScreenState& S() {
  static ScreenState state;
  return state;
}

int CellCount() {
  return S().rows * S().cols;
}

// The linear cell index of a cell, as video memory lays the cells out; may lie outside.
long CellIndex(Cell cell) {
  return (static_cast<long>(cell.row) - 1) * S().cols + (static_cast<long>(cell.col) - 1);
}

bool OnScreen(Cell cell) {
  return cell.row >= 1 && cell.row <= S().rows && cell.col >= 1 && cell.col <= S().cols;
}

// Clips the run [start, start + count) to the screen; returns false when nothing is left.
// skipped receives how many cells were cut off at the front.
bool ClipRun(long start, long count, long& first, long& n, long& skipped) {
  // With start -3 and count 10, end is 7, first 0, n 7 and skipped 3. A run that starts past the
  // last cell gets a negative n and fails. For an empty count the outputs are not set, so callers
  // must look at the result first.
  if (count <= 0) return false;
  long end = start + count;
  first = std::max(start, 0L);
  end = std::min(end, static_cast<long>(CellCount()));
  n = end - first;
  skipped = first - start;
  return n > 0;
}

void SetFullWindow() {
  ScreenState& s = S();
  s.window = Rect{Cell{1, 1}, Size{s.rows, s.cols}};
}

// A new size: blank cells in 07h, the full-screen window, the cursor home.
void Resize(int rows, int cols) {
  ScreenState& s = S();
  s.rows = rows;
  s.cols = cols;
  s.Blank();
  SetFullWindow();
  s.textAttr = 0x07;
  s.cursor = Cell{1, 1};
}

// The free size that a terminal of that size gives.
Size FreeSize(Size termSize) {
  return Size{std::clamp(termSize.rows, 25, kMaxScreenRows),
              std::clamp(termSize.cols, kScreenCols, kMaxScreenCols)};
}

// Following the terminal: adopts its size when it changed; true then.
bool AdoptTerminalSize() {
  ScreenState& s = S();
  Size termSize;
  if (s.followMinRows == 0 || s.kind != PresenterKind::Terminal || !terminal::QuerySize(termSize)) {
    return false;
  }
  const Size size = FreeSize(termSize);
  if (size.rows == s.rows && size.cols == s.cols) return false;
  Resize(size.rows, size.cols);
  s.resized = true;
  return true;
}

bool ValidRows(int rows) {
  return rows == 25 || rows == 43 || rows == 50;
}

// A plain exit() or a return from main() also gives the terminal back.
void RestoreAtExit() {
  terminal::Close();
}

void PresentScreen() {
  Present();
}

// The clock of the frame times: the coarse monotonic clock is read without a system call, cheap
// enough for every file read and write.
uint64_t FrameClockMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec / 1000000);
}

// Times a single send. The coarse clock moves only with the system's timer tick, too slowly to
// measure that.
uint64_t PreciseUs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec / 1000);
}

// Sends what changed to the terminal and tells the pacer how long the terminal took to take it.
void SendFrame() {
  ScreenState& s = S();
  terminal::Frame f{};
  f.cells = s.cells.data();
  f.size = Size{s.rows, s.cols};
  f.cursor = s.cursor;
  f.cursorVisible = (s.shape & kHiddenCursorShape) == 0;
  f.blink = s.blink;
  f.monochrome = s.monochrome;
  const uint64_t start = PreciseUs();
  const size_t sent = terminal::Present(f);
  const uint64_t took = PreciseUs() - start;
  if (sent > 0) {
    s.pacer.Sent(FrameClockMs(), took);
  } else {
    s.pacer.Looked(FrameClockMs());
  }
}

// The runtime's last step at every ending.
void FinishScreen() {
  // The exit chain has normally run EndScreen by now, and this call then returns at once. It
  // matters when a later exit step started the screen again: that screen still gets its last frame
  // before the close.
  EndScreen();
  terminal::Close();
}

bool NoColourRequested() {
  const char* v = std::getenv("NO_COLOR");
  return v != nullptr && *v != 0;
}

}  // namespace

bool StartScreen(PresenterKind kind, int rows) {
  ScreenState& s = S();
  if (terminal::IsOpen()) terminal::Close();
  s.rows = ValidRows(rows) ? rows : 25;
  s.cols = kScreenCols;
  s.followMinRows = 0;
  s.resized = false;
  s.Blank();
  SetFullWindow();
  s.textAttr = 0x07;
  s.cursor = Cell{1, 1};
  s.shape = kNormalCursorShape;
  s.blink = true;
  s.kind = PresenterKind::Headless;
  s.monochrome = NoColourRequested();
  if (!s.exitStepAdded) {
    terminal::WakeFd();  // the wake-up pipe exists before any handler needs it
    SetTerminalHooks({terminal::RestoreFromSignal, terminal::WakeFromSignal,
                      terminal::ReenterFromSignal, PresentScreen, terminal::Bell, FinishScreen,
                      PresentWhenDue});
    AddExitStep(EndScreen);
    std::atexit(RestoreAtExit);
    s.exitStepAdded = true;
  }
  if (kind == PresenterKind::Headless) return true;
  bool mono = false;
  if (!terminal::Open(mono)) return false;
  s.kind = PresenterKind::Terminal;
  s.monochrome = mono;
  s.pacer = FramePacer(kFrameIntervalMs);
  s.owner = std::this_thread::get_id();
  return true;
}

void EndScreen() {
  ScreenState& s = S();
  if (s.kind != PresenterKind::Terminal) return;
  // Present must come while kind is still Terminal, or no last frame is sent. If a break is
  // pending, Present ends the program through Halt, and the exit chain enters this function again
  // to send the frame and close.
  Present();
  terminal::Close();
  s.kind = PresenterKind::Headless;
}

PresenterKind CurrentPresenter() {
  return S().kind;
}
int ScreenRows() {
  return S().rows;
}
int ScreenCols() {
  return S().cols;
}

void SetScreenSize(Size size) {
  Resize(std::clamp(size.rows, 25, kMaxScreenRows),
         std::clamp(size.cols, kScreenCols, kMaxScreenCols));
}

void FollowTerminalSize(int minRows) {
  ScreenState& s = S();
  s.followMinRows = std::max(minRows, 25);
  AdoptTerminalSize();
  s.resized = false;
}

bool TakeResize() {
  ScreenState& s = S();
  AdoptTerminalSize();
  const bool was = s.resized;
  s.resized = false;
  return was;
}
uint8_t* VideoMemory() {
  return S().cells.data();
}

uint8_t CharAt(Cell cell) {
  if (!OnScreen(cell)) return 0;
  return S().cells[CellIndex(cell) * 2];
}

uint8_t AttrAt(Cell cell) {
  if (!OnScreen(cell)) return 0;
  return S().cells[CellIndex(cell) * 2 + 1];
}

void FastWrite(Cell at, uint8_t attr, std::string_view text) {
  long first, n, skipped;
  if (!ClipRun(CellIndex(at), static_cast<long>(text.size()), first, n, skipped)) return;
  uint8_t* p = S().cells.data() + first * 2;
  for (long i = 0; i < n; ++i) {
    p[i * 2] = static_cast<uint8_t>(text[skipped + i]);
    p[i * 2 + 1] = attr;
  }
}

void ChangeAttribute(Cell at, int count, uint8_t attr) {
  long first, n, skipped;
  if (!ClipRun(CellIndex(at), count, first, n, skipped)) return;
  uint8_t* p = S().cells.data() + first * 2;
  for (long i = 0; i < n; ++i)
    p[i * 2 + 1] = attr;
}

void MoveFromScreen(Cell at, int cells, uint8_t* dest) {
  long first, n, skipped;
  if (!ClipRun(CellIndex(at), cells, first, n, skipped)) return;
  std::memcpy(dest + skipped * 2, S().cells.data() + first * 2, static_cast<size_t>(n) * 2);
}

void MoveToScreen(Cell at, int cells, const uint8_t* src) {
  long first, n, skipped;
  if (!ClipRun(CellIndex(at), cells, first, n, skipped)) return;
  std::memcpy(S().cells.data() + first * 2, src + skipped * 2, static_cast<size_t>(n) * 2);
}

void SetWindow(const Rect& window) {
  ScreenState& s = S();
  const int left = std::max(window.Left(), 1);
  const int top = std::max(window.Top(), 1);
  const int right = std::min(window.Right(), s.cols);
  const int bottom = std::min(window.Bottom(), s.rows);
  if (left > right || top > bottom) return;
  s.window = Rect::Spanning(Cell{top, left}, Cell{bottom, right});
  s.cursor = s.window.topLeft;
}

Rect GetWindow() {
  const ScreenState& s = S();
  return s.window;
}

void ClearWindow() {
  ScreenState& s = S();
  for (int row = s.window.Top(); row <= s.window.Bottom(); ++row) {
    uint8_t* p = s.cells.data() + CellIndex(Cell{row, s.window.Left()}) * 2;
    for (int col = s.window.Left(); col <= s.window.Right(); ++col, p += 2) {
      p[0] = ' ';
      p[1] = s.textAttr;
    }
  }
  s.cursor = s.window.topLeft;
}

uint8_t TextAttr() {
  return S().textAttr;
}
void SetTextAttr(uint8_t attr) {
  S().textAttr = attr;
}

void MoveCursorInWindow(Cell cell) {
  ScreenState& s = S();
  const Cell absolute = s.window.topLeft.Offset(cell.row - 1, cell.col - 1);
  if (cell.col < 1 || cell.row < 1 || absolute.col > s.window.Right() ||
      absolute.row > s.window.Bottom()) {
    return;
  }
  s.cursor = absolute;
}

Cell CursorInWindow() {
  const ScreenState& s = S();
  return Cell{s.cursor.row - s.window.Top() + 1, s.cursor.col - s.window.Left() + 1};
}

void SetCursorAbs(Cell cell) {
  S().cursor = cell;
}

Cell GetCursorAbs() {
  return S().cursor;
}

uint16_t GetCursorShape() {
  return S().shape;
}
void SetCursorShape(uint16_t shape) {
  S().shape = shape;
}
void HideCursor() {
  S().shape = kHiddenCursorShape;
}
void NormalCursor() {
  S().shape = kNormalCursorShape;
}

void SetBlink(bool on) {
  S().blink = on;
}
bool BlinkOn() {
  return S().blink;
}

bool SetLines(int rows) {
  ScreenState& s = S();
  if (!ValidRows(rows)) return false;
  Size termSize;
  if (s.kind == PresenterKind::Terminal && terminal::QuerySize(termSize) && termSize.rows < rows) {
    return false;
  }
  Resize(rows, s.cols);
  return true;
}

// A screen that follows the terminal has the 8x8 font when it asked for at least 43 rows.
bool Font8x8() {
  const ScreenState& s = S();
  return s.followMinRows > 0 ? s.followMinRows >= 43 : s.rows != 25;
}

uint16_t CurrentTextMode() {
  return static_cast<uint16_t>(VideoMode() | (Font8x8() ? kFont8x8Mode : 0));
}

bool SetTextMode(uint16_t mode) {
  if ((mode & kFont8x8Mode) == 0) return SetLines(25);
  // The 8x8 font gives 50 rows where the terminal has room for them (a VGA), else 43 (an EGA).
  return SetLines(50) || SetLines(43);
}

int VideoMode() {
  return S().monochrome ? 7 : 3;
}
uint8_t DisplayCombination() {
  return S().monochrome ? 7 : 8;
}
bool EgaOrBetter() {
  return true;
}

void Present() {
  // Comes first because a pending break ends the program here. Without one, PollBreak may itself
  // send a due frame through the hook; SendFrame below still runs.
  PollBreak();
  ScreenState& s = S();
  ++s.presentCount;
  if (s.kind == PresenterKind::Terminal) SendFrame();
}

// Unlike Present, this does not act on a break. While the pacer is not keeping up, a frame goes
// out only when due and is not counted.
void PresentBeforeWork() {
  ScreenState& s = S();
  if (s.kind != PresenterKind::Terminal) {
    ++s.presentCount;
  } else if (s.pacer.KeepingUp()) {
    ++s.presentCount;
    SendFrame();
  } else {
    PresentWhenDue();
  }
}

// Called from file reads and writes: it must not act on a break (that waits for the caller's
// safe point) and costs one load while headless, one clock read between frames.  Files read or
// written on another thread (a worker) never send: the screen is the main thread's.
void PresentWhenDue() {
  ScreenState& s = S();
  if (s.kind != PresenterKind::Terminal || !s.pacer.Due(FrameClockMs()) ||
      s.owner != std::this_thread::get_id() || s.redrawing) {
    return;
  }
  if (s.busyRedraw != nullptr) {
    s.redrawing = true;  // what it draws may pass here again
    s.busyRedraw();
    s.redrawing = false;
  }
  SendFrame();
}

void SetBusyRedraw(std::function<void()> redraw) {
  S().busyRedraw = std::move(redraw);
}

std::string RowText(int row) {
  if (row < 1 || row > S().rows) return {};
  std::string out(static_cast<size_t>(S().cols), ' ');
  for (int col = 1; col <= S().cols; ++col)
    out[col - 1] = static_cast<char>(CharAt(Cell{row, col}));
  return out;
}

std::string RowAttrs(int row) {
  if (row < 1 || row > S().rows) return {};
  std::string out(static_cast<size_t>(S().cols), '\0');
  for (int col = 1; col <= S().cols; ++col)
    out[col - 1] = static_cast<char>(AttrAt(Cell{row, col}));
  return out;
}

// The result can be longer than kScreenCols bytes, since characters outside ASCII take several
// bytes in UTF-8.
std::string RowUtf8(int row) {
  return Cp437ToUtf8(RowText(row));
}

std::string DumpScreen() {
  std::string out;
  char label[16];
  for (int row = 1; row <= S().rows; ++row) {
    std::snprintf(label, sizeof label, "%02d|", row);
    out += label + RowUtf8(row) + "|\n";
  }
  static const char kHex[] = "0123456789ABCDEF";
  for (int row = 1; row <= S().rows; ++row) {
    std::snprintf(label, sizeof label, "%02d|", row);
    out += label;
    for (char a : RowAttrs(row)) {
      // The cast keeps attributes from 0x80 up from becoming negative indexes where char is
      // signed: 0x9E gives 9 and 14, written as "9E".
      out += kHex[static_cast<uint8_t>(a) >> 4];
      out += kHex[static_cast<uint8_t>(a) & 15];
    }
    out += "|\n";
  }
  return out;
}

int PresentCount() {
  return S().presentCount;
}

}  // namespace platform
