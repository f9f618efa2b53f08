/*
 * Keeps a stack of text windows on the screen and draws their frames, bevels, shadows and opening
 * and closing animations. Opening notes the cursor of the window below, pushes a record, saves the
 * cells about to be covered and only then draws, ending with the new inside as the kit's text
 * window. Closing undoes this for the top window, so windows come off last in, first out. Records,
 * saved cells and their rectangles share one index, where 0 stands for the bare screen.
 * ResetWindows gives that entry its size, so it belongs before the first opening.
 */
#include "ui/windows.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/screen.h"
#include "ui/cells.h"
#include "ui/screen_writer.h"

namespace ui {

namespace {

constexpr int kFrameRows = 13;
constexpr int kCgaKind = 2;
constexpr char kFillChar = ' ';
constexpr Cell kScreenHome{1, 1};
constexpr int kStatusBoxRows = 3;
constexpr uint8_t kPlainAttr = 0x07;
// Frame style 12 closes, like the dialog style 11, as the single line both are drawn with.
constexpr uint8_t kSecondDialogStyle = 12;
// The styles OpenBevelled draws as given; any other becomes the single line.
constexpr uint8_t kFirstBevelStyle = 2, kLastBevelStyle = 4;
// Column order of a FrameChars row: the corners go down the left side first, then down the right,
// so the second byte is the bottom left corner and not the top right one.
enum FramePart { kTL, kBL, kTR, kBR, kTopEdgeChar, kBottomEdgeChar, kLeftEdgeChar, kRightEdgeChar };

// The row number is the frame style. DrawBox reads from this constant, so overwriting row 0 of the
// copy in WindowStack leaves the styles intact.
constexpr std::array<FrameChars, kFrameRows> kFrameTable = {{
    {0xD5, 0xD4, 0xB8, 0xBE, 0xCC, 0xCD, 0xB7, 0xB3},  // 0: working copy
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},  // 1
    {0xDA, 0xC0, 0xBF, 0xD9, 0xC4, 0xC4, 0xB3, 0xB3},  // 2
    {0xDA, 0xC0, 0xBF, 0xD9, 0xC4, 0xC4, 0xB3, 0xB3},  // 3
    {0xC9, 0xC8, 0xBB, 0xBC, 0xCD, 0xCD, 0xBA, 0xBA},  // 4
    {0xD5, 0xD4, 0xB8, 0xBE, 0xCD, 0xCD, 0xB3, 0xB3},  // 5
    {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB},  // 6
    {0xC9, 0xC8, 0xBB, 0xBC, 0xCC, 0xCD, 0xB7, 0xBA},  // 7
    {0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0},  // 8
    {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1},  // 9
    {0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2},  // 10
    {0xDA, 0xC0, 0xBF, 0xD9, 0xC4, 0xC4, 0xB3, 0xB3},  // 11: dialog
    {0xDA, 0xC0, 0xBF, 0xD9, 0xC4, 0xC4, 0xB3, 0xB3},  // 12
}};

// The arrays hold kMaxWindows + 1 entries because entry 0 is the screen itself and windows use 1
// to count. Row 0 of frames holds the characters of the box drawn last.
struct WindowStack {
  int count = 0;
  std::array<WindowRecord, kMaxWindows + 1> records{};
  std::array<CellBlock, kMaxWindows + 1> saves;
  std::array<Rect, kMaxWindows + 1> saveRects{};  // where each block was taken from
  std::array<FrameChars, kFrameRows> frames = kFrameTable;
  AnimationObserver observer = nullptr;
  int refused = 0;
};

// Built on first use, so it is ready however early it is called. The arrays never move, so a
// reference to a record stays valid while others are pushed, but its contents are wiped when that
// window closes.
WindowStack& Stack() {
  static WindowStack stack;
  return stack;
}

// Fits a value into a record byte: 0 or less becomes 1 and 300 becomes 255. The lower limit also
// keeps CloseWindow from dividing by a zero height.
uint8_t AtLeastOne(int value) {
  return uint8_t(std::clamp(value, 1, 255));
}

// One animation frame, used for growing and shrinking boxes alike. The observer is told before the
// wait, when the frame has already been drawn.
void Step(const Rect& box) {
  if (Stack().observer != nullptr) Stack().observer(box);
  Wait(AnimationStepMs());
}

// The refusal of a 31st window.  The notice goes to standard error, unless that is
// the terminal the screen is drawn on, where it would be written over the screen.
bool RefuseWhenFull() {
  WindowStack& stack = Stack();
  if (stack.count < kMaxWindows) return false;
  // Counted whether or not the notice below is printed.
  ++stack.refused;
  if (platform::CurrentPresenter() == platform::PresenterKind::Headless || !isatty(STDERR_FILENO)) {
    std::fputs("\a\aToo Many Windows!\n", stderr);
    std::fflush(stderr);
  }
  return true;
}

// Like AtLeastOne, but keeps 0, which is a valid outer height or cursor value here.
uint8_t Byte(int value) {
  return uint8_t(std::clamp(value, 0, 255));
}

// Stores the cursor in the current top record and pushes a new record filled from the
// arguments (top, left, height and width at least 1).
WindowRecord& PushRecord(const Rect& box, int outerHeight, const WindowStyle& style) {
  // The caller must have passed RefuseWhenFull first, since nothing here checks that a slot is
  // left.
  WindowStack& stack = Stack();
  WindowRecord& below = stack.records[size_t(stack.count)];
  // Read while the window below is still the kit's text window, so the position is relative to
  // that window, as CloseWindow needs it.
  const Cell cursor = platform::CursorInWindow();
  below.savedCol = Byte(cursor.col);
  below.savedRow = Byte(cursor.row);
  ++stack.count;
  WindowRecord& record = stack.records[size_t(stack.count)];
  record = WindowRecord{};
  record.top = AtLeastOne(box.Top());
  record.left = AtLeastOne(box.Left());
  record.height = AtLeastOne(box.Rows());
  record.width = AtLeastOne(box.Cols());
  record.outerHeight = Byte(outerHeight);
  record.fillAttr = style.fillAttr;
  record.frameAttr = style.frameAttr;
  record.frameStyle = StyleCode(style.frame);
  record.shadowType = StyleCode(style.shadow);
  record.effect = StyleCode(style.effect);
  return record;
}

// The rectangle is kept with its block: closing changes a dialog's frame style, which
// would otherwise give another rectangle than the one saved.
void SaveUnder(const WindowRecord& record) {
  // Has to run after PushRecord, which sets the index, and before any drawing, or the new window
  // would be saved as its own background.
  WindowStack& stack = Stack();
  const size_t index = size_t(stack.count);
  const Rect r = stack.saveRects[index] = SaveUnderRect(record);
  SaveRect(r, true, stack.saves[index]);
}

// Release is false between animation frames, where the same cells are needed again, and true for
// the last restore.
void RestoreUnder(bool release) {
  WindowStack& stack = Stack();
  const size_t index = size_t(stack.count);
  const Rect r = stack.saveRects[index];
  RestoreRect(r, release, stack.saves[index]);
}

// Makes the window's inside the kit's text window.
void EnterWindow(const WindowRecord& record) {
  platform::SetWindow(InsideRect(record));
}

}  // namespace

// --- geometry ------------------------------------------------------------------

Rect SaveUnderRect(const WindowRecord& record) {
  // Covers all that opening may paint, shadow included. A 5 by 20 box at row 3, column 10 with a
  // right shadow gives rows 3 to 8 and columns 10 to 31.
  const int rows = platform::ScreenRows(), cols = platform::ScreenCols();
  int top = record.top, left = record.left, height = record.height, width = record.width;
  if (record.shadowType == StyleCode(Shadow::Left)) {
    left = std::max(1, left - 2);
    width += 2;
    height += 1;
  } else if (record.shadowType == StyleCode(Shadow::Right)) {
    width += 2;
    height += 1;
  }
  // The record holds the inner box of a dialog, so the outer box adds one row above and two
  // columns on each side. The height comes from outerHeight, plus one row for the shadow, and
  // replaces the value worked out above.
  if (record.frameStyle == StyleCode(FrameStyle::Dialog)) {
    top = std::max(1, top - 1);
    height = record.outerHeight + 1;
    left = std::max(1, left - 2);
    width += 4;
  }
  // Clipped to the screen, so the saved block holds only cells that exist.
  top = std::min(top, rows);
  height = std::min(height, rows);
  left = std::min(left, cols);
  width = std::min(width, cols);
  return Rect::Spanning(Cell{top, left},
                        Cell{std::min(top + height - 1, rows), std::min(left + width - 1, cols)});
}

// A frame takes one cell on each side, so a framed 5 by 20 box leaves 3 by 18. Without a frame the
// whole box is usable.
Rect InsideRect(const WindowRecord& record) {
  const Rect box = record.Box();
  if (record.frameStyle == StyleCode(FrameStyle::None)) return box;
  const Rect inside{box.topLeft.Offset(1, 1), Size{box.Rows() - 2, box.Cols() - 2}};
  // A box too small to have an inside keeps its whole box as text window.
  if (inside.Rows() < 1 || inside.Cols() < 1) return box;
  return inside;
}

// --- the stack -----------------------------------------------------------------

void ResetWindows(uint8_t attr, bool clear) {
  WindowStack& stack = Stack();
  // Set before the attribute is read back below, so entry 0 records attr when clearing and the
  // current attribute otherwise.
  if (clear) platform::SetTextAttr(attr);
  // Saved cells are dropped without being put back: open windows are forgotten and their pictures
  // stay unless clear is set.
  for (CellBlock& block : stack.saves)
    block.Release();
  stack.records.fill(WindowRecord{});
  stack.count = 0;
  WindowRecord& screen = stack.records[0];
  screen.top = 1;
  screen.left = 1;
  screen.height = uint8_t(platform::ScreenRows());
  screen.width = uint8_t(platform::ScreenCols());
  screen.outerHeight = 0;
  screen.fillAttr = screen.frameAttr = platform::TextAttr();
  screen.frameStyle = StyleCode(FrameStyle::None);
  screen.shadowType = StyleCode(Shadow::None);
  screen.effect = StyleCode(Effect::None);
  const Cell cursor = platform::GetCursorAbs();
  screen.savedCol = uint8_t(cursor.col);
  screen.savedRow = uint8_t(cursor.row);
  // The full screen must be the text window before ClearWindow runs, or only the inside of the
  // last window would be cleared.
  platform::SetWindow(screen.Box());
  if (clear) platform::ClearWindow();
}

bool OpenWindow(const Rect& box, const WindowStyle& style) {
  // Checked before anything is pushed, saved or drawn, so a refusal leaves stack and screen as
  // they were.
  if (RefuseWhenFull()) return false;
  const uint8_t fillAttr = style.fillAttr, frameAttr = style.frameAttr;
  const WindowRecord& record = PushRecord(box, box.Rows(), style);
  const auto frame = FrameStyle(record.frameStyle);

  const uint16_t shape = SaveCursorHide();
  SaveUnder(record);
  if (record.effect == StyleCode(Effect::Explode))
    ExplodeBox(record.Box(), fillAttr, frameAttr, frame);
  else
    DrawBox(record.Box(), fillAttr, frameAttr, frame);
  DrawShadow(record.Box(), kShadowAttr, Shadow(record.shadowType));
  EnterWindow(record);
  // An absolute position: the cursor goes to the corner of the screen, not of the new window.
  platform::SetCursorAbs(kScreenHome);
  SetCursorShape(shape);
  return true;
}

bool OpenDialog(const Rect& inner, const DialogStyle& style) {
  const uint8_t attr = style.attr;
  int outerHeight = style.outerHeight;
  int top = inner.Top(), left = inner.Left(), height = inner.Rows(), width = inner.Cols();
  const int rows = platform::ScreenRows();
  // Room for the outer box, which starts one row above and two columns left of the inner one.
  top = std::max(top, 2);
  left = std::max(left, 3);
  height = std::min(height, rows - 2);
  width = std::min(width, platform::ScreenCols() - 4);
  if (outerHeight <= height) outerHeight = height + 2;
  // The outer box ends on row top + outerHeight - 2. With 25 rows, top 20 and height 10,
  // outerHeight starts at 12 and shrinks to 7; height then becomes 5, giving an outer box on rows
  // 19 to 25 and an inner one on rows 20 to 24.
  while (top + outerHeight - 2 > rows)
    --outerHeight;
  if (outerHeight <= height) height = outerHeight - 2;

  if (RefuseWhenFull()) return false;
  const WindowStyle dialog{attr, attr, FrameStyle::Dialog, style.shadow, style.effect, Bevel::None};
  const WindowRecord& record =
      PushRecord(Rect{Cell{top, left}, Size{height, width}}, outerHeight, dialog);

  SaveUnder(record);
  const uint16_t shape = SaveCursorHide();
  const Rect box = record.Box();
  // Rebuilt from the record, whose values were clamped when stored. Only this outer box is
  // animated and casts the shadow; the inner one appears at once.
  const Rect outer{box.topLeft.Offset(-1, -2), Size{record.outerHeight, box.Cols() + 4}};
  DrawBevelBox(outer, attr, FrameStyle::Single, Effect(record.effect), Bevel::Raised);
  DrawBevelBox(box, attr, FrameStyle::Single, Effect::None, Bevel::Sunken);
  DrawShadow(outer, kShadowAttr, Shadow(record.shadowType));
  EnterWindow(record);
  platform::SetCursorAbs(kScreenHome);
  SetCursorShape(shape);
  return true;
}

bool OpenBevelled(const Rect& box, const WindowStyle& style) {
  const uint8_t code = StyleCode(style.frame);
  const FrameStyle frame =
      code < kFirstBevelStyle || code > kLastBevelStyle ? FrameStyle::Single : style.frame;
  // OpenWindow does the saving, shadow and animation on an unframed box, and the bevelled frame is
  // drawn over the result.
  WindowStyle unframed = style;
  unframed.frame = FrameStyle::None;
  if (!OpenWindow(box, unframed)) return false;
  WindowRecord& record = Stack().records[size_t(Stack().count)];
  DrawBevelBox(record.Box(), style.fillAttr, frame, Effect::None, style.bevel);
  // Set only after drawing. Entering the window again then shrinks the text window to inside the
  // frame, and closing animates with this frame in frameAttr.
  record.frameStyle = StyleCode(frame);
  EnterWindow(record);
  return true;
}

void CloseWindow() {
  WindowStack& stack = Stack();
  // Entry 0, the screen itself, is never closed.
  if (stack.count == 0) return;
  const uint16_t shape = SaveCursorHide();
  WindowRecord& record = stack.records[size_t(stack.count)];
  if (record.frameStyle == StyleCode(FrameStyle::Dialog) || record.frameStyle == kSecondDialogStyle)
    record.frameStyle = StyleCode(FrameStyle::Single);

  if (record.effect == StyleCode(Effect::Explode)) {
    const int T = record.top, L = record.left, H = record.height, W = record.width;
    // The same column step as in ExplodeBox, so the box shrinks through about the sizes it grew
    // through.
    const int s = std::min(W / H + 1, 4);
    // The smallest box to shrink to, with bottom and right edges exclusive. For 5 by 20 the step
    // is 4 and the lines below arrive at 3 rows by 8 columns, the first frame of the opening.
    int t0 = T + H / 2, b0 = T + H - H / 2, l0 = L + W / 2, r0 = L + W - W / 2;
    if (T < t0) --t0;
    if (T + H > b0) ++b0;
    l0 = std::max(l0 - s, L);
    r0 = std::min(r0 + s, L + W);
    int t = T, b = T + H, l = L, r = L + W;
    do {
      if (t < t0) ++t;
      if (b > b0) --b;
      l = std::min(l + s, l0);
      r = std::max(r - s, r0);
      // Each frame starts from the restored background, otherwise the rim of the larger box would
      // stay visible around the smaller one.
      RestoreUnder(false);
      const Rect step{Cell{t, l}, Size{b - t, r - l}};
      DrawBox(step, record.fillAttr, record.frameAttr, FrameStyle(record.frameStyle));
      Step(step);
    } while (t != t0 || b != b0 || l != l0 || r != r0);
  }

  RestoreUnder(true);
  record = WindowRecord{};
  --stack.count;
  const WindowRecord& below = stack.records[size_t(stack.count)];
  // The window comes first because the saved cursor is relative to it.
  EnterWindow(below);
  // The cursor goes back to where it was inside that window.
  platform::MoveCursorInWindow(below.SavedCursor());
  SetCursorShape(shape);
}

void CloseWindowPlain() {
  WindowStack& stack = Stack();
  if (stack.count == 0) return;
  // Clearing the effect in the record is what makes CloseWindow skip its animation.
  stack.records[size_t(stack.count)].effect = StyleCode(Effect::None);
  CloseWindow();
}

void CloseAll() {
  while (Stack().count > 0)
    CloseWindow();
}

void CloseAllPlain() {
  while (Stack().count > 0)
    CloseWindowPlain();
}

int WindowCount() {
  return Stack().count;
}

// An index outside the array is clamped. Slots above the current count hold an empty record, as
// closing and resetting wipe them.
const WindowRecord& WindowAt(int index) {
  return Stack().records[size_t(std::clamp(index, 0, kMaxWindows))];
}

// With no window open this is entry 0, so titles are then placed against the whole screen.
const WindowRecord& TopWindow() {
  return Stack().records[size_t(Stack().count)];
}

void WindowTitle(Edge edge, Align alignment, uint8_t attr, std::string_view text) {
  WindowTitleAt(edge, alignment, Nudge::None, attr, text);
}

void WindowTitleAt(Edge edge, Align alignment, Nudge nudge, uint8_t attr, std::string_view text) {
  const WindowRecord& record = TopWindow();
  const Rect box = record.Box();
  const int length = int(detail::TextArg(text).size());
  int row = edge == Edge::Bottom ? box.Bottom() : box.Top();
  if (nudge == Nudge::Up) --row;
  if (nudge == Nudge::Down) ++row;
  // Keeps a side title clear of the corner. In a framed box on columns 10 to 29, a title of 5
  // starts at 12 on the left, 18 in the centre and 22 on the right.
  const int margin = record.frameStyle != StyleCode(FrameStyle::None) ? 2 : 0;
  int col;
  if (alignment == Align::Left)
    col = box.Left() + margin;
  else if (alignment == Align::Right)
    col = box.Left() + box.Cols() - length - margin - 1;
  else
    col = box.Left() + 1 + (box.Cols() - length - 1) / 2;
  WriteAt(Cell{row, col}, attr, text);
}

bool StatusBox(Cell at, const StatusStyle& style, std::string_view text) {
  text = detail::TextArg(text);
  const WindowStyle box{style.fillAttr, style.frameAttr, FrameStyle::Single,
                        Shadow::Right,  Effect::Explode, Bevel::Sunken};
  // Two cells on each side of the text hold the frame and one blank, so 10 characters make a box
  // 14 wide.
  if (!OpenBevelled(Rect{at, Size{kStatusBoxRows, int(text.size()) + 4}}, box)) return false;
  const Cell textAt = at.Offset(1, 2);
  const uint8_t textAttr = style.textAttr;
  RevealText(textAt, textAttr, kStatusRevealMs, text);
  // The revealed text is written again in place, now with the blink bit if blinking is on.
  WriteAt(textAt, platform::BlinkOn() ? uint8_t(textAttr | kBlinkBit) : textAttr, text);
  platform::PresentBeforeWork();  // the notice tells of the work that follows it
  return true;
}

bool CentredStatusBox(const StatusStyle& style, std::string_view text) {
  text = detail::TextArg(text);
  const Cell at{platform::ScreenRows() / 2 - 2,
                (platform::ScreenCols() - int(text.size()) + 1) / 2};
  return StatusBox(at, style, text);
}

// --- drawing -------------------------------------------------------------------

void FillRect(const Rect& r, uint8_t attr, char ch) {
  // Only the right edge is clipped here. An empty rectangle has Bottom above Top and draws no row,
  // but the cursor still moves to the corner.
  const int right = std::min(r.Right(), platform::ScreenCols());
  for (int row = r.Top(); row <= r.Bottom(); ++row)
    detail::PutRun(Cell{row, r.Left()}, right - r.Left() + 1, attr, ch);
  platform::SetCursorAbs(kScreenHome);
}

// No character is passed on, which lets bevels and shadows recolour what is already drawn.
void ColourRect(const Rect& r, uint8_t attr) {
  const int right = std::min(r.Right(), platform::ScreenCols());
  for (int row = r.Top(); row <= r.Bottom(); ++row)
    detail::ColourRun(Cell{row, r.Left()}, right - r.Left() + 1, attr);
}

void DrawBox(const Rect& box, uint8_t fillAttr, uint8_t frameAttr, FrameStyle frame) {
  const int top = box.Top(), left = box.Left(), height = box.Rows(), width = box.Cols();
  const int frameStyle = StyleCode(frame);
  // Smaller boxes cannot hold two corners in a row or column, so nothing is drawn, not even the
  // fill.
  if (height < 2 || width < 2) return;
  const int bottom = box.Bottom(), right = box.Right();
  if (frame == FrameStyle::None) {
    FillRect(box, fillAttr, kFillChar);
    return;
  }
  WindowStack& stack = Stack();
  // An unknown style is clamped to the nearest row of the table.
  stack.frames[0] = kFrameTable[size_t(std::clamp(frameStyle, 0, kFrameRows - 1))];
  const FrameChars& f = stack.frames[0];
  auto line = [&](uint8_t first, uint8_t middle, uint8_t last) {
    std::string text(size_t(width), static_cast<char>(middle));
    text.front() = char(first);
    text.back() = char(last);
    return text;
  };
  detail::PutInRow(Cell{top, left}, frameAttr, line(f[kTL], f[kTopEdgeChar], f[kTR]));
  for (int row = top + 1; row < bottom; ++row) {
    detail::PutInRow(Cell{row, left}, frameAttr, std::string(1, char(f[kLeftEdgeChar])));
    detail::PutInRow(Cell{row, right}, frameAttr, std::string(1, char(f[kRightEdgeChar])));
  }
  detail::PutInRow(Cell{bottom, left}, frameAttr, line(f[kBL], f[kBottomEdgeChar], f[kBR]));
  FillRect(Rect{box.topLeft.Offset(1, 1), Size{height - 2, width - 2}}, fillAttr, kFillChar);
}

void DrawBevelBox(const Rect& box, uint8_t attr, FrameStyle frame, Effect effect, Bevel bevel) {
  const int top = box.Top(), left = box.Left(), height = box.Rows(), width = box.Cols();
  // Like DrawBox, a box without an inside is not drawn, bevel included.
  if (height < 2 || width < 2) return;
  // The whole frame is drawn with a black foreground first; two of its sides are then recoloured
  // white, and the contrast makes the bevel.
  const uint8_t frameAttr = Recolour(kBlack, attr, kForeground);
  if (effect == Effect::None)
    DrawBox(box, attr, frameAttr, frame);
  else
    ExplodeBox(box, attr, frameAttr, frame);
  const uint8_t bright = Recolour(kWhite, attr, kForeground);
  const int bottom = box.Bottom(), right = box.Right();
  // Raised lights the top and left sides, sunken the bottom and right. The top right corner stays
  // dark when raised, the bottom left one when sunken.
  if (bevel == Bevel::Raised) {
    ColourRect(Rect{Cell{top, left}, Size{1, width - 1}}, bright);
    ColourRect(Rect{Cell{top, left}, Size{height, 1}}, bright);
  } else if (bevel == Bevel::Sunken) {
    ColourRect(Rect{Cell{bottom, left + 1}, Size{1, width - 1}}, bright);
    ColourRect(Rect{Cell{top, right}, Size{height, 1}}, bright);
  }
}

void ExplodeBox(const Rect& box, uint8_t fillAttr, uint8_t frameAttr, FrameStyle frame) {
  const int T = box.Top(), L = box.Left(), H = box.Rows(), W = box.Cols();
  // Also guards the division by H below.
  if (H < 1 || W < 1) return;
  // Columns gained on each side per frame, 1 to 4, while rows gain one, so wide boxes do not take
  // far longer to widen than to heighten.
  const int s = std::min(W / H + 1, 4);
  // Starts at the middle, with b and r exclusive. A 5 by 20 box is drawn as 3 by 8, then 5 by 16,
  // then 5 by 20.
  int t = T + H / 2, b = T + H - H / 2, l = L + W / 2, r = L + W - W / 2;
  do {
    if (t > T) --t;
    if (b < T + H) ++b;
    if (l > L) l = std::max(l - s, L);
    if (r < L + W) r = std::min(r + s, L + W);
    const Rect step{Cell{t, l}, Size{b - t, r - l}};
    DrawBox(step, fillAttr, frameAttr, frame);
    Step(step);
  } while (t != T || b != T + H || l != L || r != L + W);
}

void DrawShadow(const Rect& box, uint8_t attr, Shadow shadow) {
  const int T = box.Top(), L = box.Left(), H = box.Rows(), W = box.Cols();
  const int rows = platform::ScreenRows(), cols = platform::ScreenCols();
  const Cell below{T + H + 1, L};
  // Looks one row below the shadow row. If that cell already has the shadow's attribute, another
  // is picked: 07h for a value above 7, otherwise kShadowAttr. The bounds come first because
  // AttrAt gives 0 off the screen, which could pass for a match.
  if (below.row >= 1 && below.row <= rows && L >= 1 && L <= cols && ui::AttrAt(below) == attr)
    attr = attr > 7 ? kPlainAttr : kShadowAttr;
  // A side shadow is two columns wide, or one near the screen edge.
  const int lw = L > 3 ? 2 : 1;
  const int rw = L + W < cols - 1 ? 2 : 1;
  if (shadow == Shadow::Right) {
    // The shadow starts one row down and, on the bottom row, two columns in, so it looks cast from
    // the top left. A 5 by 20 box at row 3, column 10 shades columns 30 and 31 on rows 4 to 7,
    // then columns 12 to 31 on row 8.
    ColourRect(Rect::Spanning(Cell{T + 1, L + W}, Cell{T + H - 1, L + W + rw - 1}), attr);
    ColourRect(Rect::Spanning(Cell{T + H, L + 2}, Cell{T + H, L + W + rw - 1}), attr);
  } else if (shadow == Shadow::Left) {
    ColourRect(Rect::Spanning(Cell{T + 1, L - lw}, Cell{T + H - 1, L - 1}), attr);
    ColourRect(Rect::Spanning(Cell{T + H, L - lw}, Cell{T + H, L + W - 2}), attr);
  }
}

// Style 0 gives the characters of the box drawn last, so what the reference shows changes with the
// next framed DrawBox.
const FrameChars& FrameRow(int style) {
  return Stack().frames[size_t(std::clamp(style, 0, kFrameRows - 1))];
}

unsigned AnimationStepMs() {
  return DisplayKind() == kCgaKind ? kCgaStepMs : kStepMs;
}

void SetAnimationObserver(AnimationObserver observer) {
  Stack().observer = observer;
}

// A running total, which ResetWindows does not clear.
int RefusedOpenCount() {
  return Stack().refused;
}

}  // namespace ui
