/*
 * Writes coloured text, and saves and restores cells together with the cursor and text attribute.
 * One static state holds the colour scheme, the start-up cursor and the delay and memory switches;
 * StartScreenWriter fills the first two and has to run before the cursor is changed. Saved cells
 * live in a CellBlock, which the matching restore reads and can release. Pauses go through Wait,
 * so one switch turns them all off.
 */
#include "ui/screen_writer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/screen.h"
#include "support/strings.h"
#include "support/timers.h"
#include "ui/cells.h"

namespace ui {

using detail::PutText;
using detail::TextArg;

const ColourScheme kMonochromeScheme = {0x70, 0x7F, 0x70, 0x7F, 0x7E, 0x0F, 0x7F, 0x7E, 0x7F};
const ColourScheme kLightGrayScheme = {0x78, 0x78, 0x70, 0x7F, 0x7E, 0x2F, 0x3F, 0x38, 0x3F};
const ColourScheme kBlueScheme = {0x1F, 0x1F, 0x13, 0x1F, 0x1E, 0x7F, 0x78, 0x38, 0x3F};
const ColourScheme kCyanScheme = {0x3F, 0x3F, 0x31, 0x3F, 0x3E, 0x7F, 0x78, 0x38, 0x3F};
const ColourScheme kGreenScheme = {0x2F, 0x2F, 0x20, 0x2F, 0x2E, 0x7F, 0x78, 0x28, 0x2F};
const ColourScheme kMagentaScheme = {0x5F, 0x5F, 0x50, 0x5F, 0x5E, 0x7F, 0x78, 0x38, 0x3F};
const ColourScheme kRedScheme = {0x4F, 0x4F, 0x47, 0x4F, 0x4E, 0x7F, 0x78, 0x38, 0x3F};

// Reads the members as an array, so NormalAttr has to stay the first of nine adjacent one-byte
// members. An index outside 0 to 8 gives 0.
uint8_t ColourScheme::Byte(int i) const {
  const uint8_t* bytes = &NormalAttr;
  return (i >= 0 && i < 9) ? bytes[i] : 0;
}

namespace {

constexpr int kMonoVideoMode = 7;
constexpr uint16_t kMonoDefaultShape = 0x0607, kMonoReportedShape = 0x0C0D;
constexpr uint16_t kNoMemoryHz = 220, kNoMemoryToneMs = 200, kNoMemoryWaitMs = 5000;

struct ScreenWriterState {
  ColourScheme scheme = kLightGrayScheme;
  CursorState startCursor{Cell{1, 1}, platform::kNormalCursorShape};
  bool delaysRead = false;  // QUIB_NO_DELAY looked at yet
  bool delays = true;
  bool simulateNoMemory = false;
};

ScreenWriterState& State() {
  static ScreenWriterState state;
  return state;
}

struct NamedScheme {
  std::string_view name;
  const ColourScheme* scheme;
};
// Names match exactly, in capitals. The monochrome scheme has no entry, so SelectScheme cannot ask
// for it by name.
const std::array<NamedScheme, 6> kNamedSchemes = {{{"LIGHTGRAY", &kLightGrayScheme},
                                                   {"BLUE", &kBlueScheme},
                                                   {"CYAN", &kCyanScheme},
                                                   {"GREEN", &kGreenScheme},
                                                   {"MAGENTA", &kMagentaScheme},
                                                   {"RED", &kRedScheme}}};

// An empty rectangle or one even partly off the screen fails; SaveRect and RestoreRect do not
// clip.
bool RectOnScreen(const Rect& r) {
  return r.Left() >= 1 && r.Top() >= 1 && r.Cols() >= 1 && r.Rows() >= 1 &&
         r.Right() <= platform::ScreenCols() && r.Bottom() <= platform::ScreenRows();
}

size_t RectBytes(const Rect& r) {
  return size_t(r.Cols()) * size_t(r.Rows()) * 2;
}

}  // namespace

// --- colour scheme ---------------------------------------------------------

const ColourScheme* FindScheme(std::string_view name) {
  for (const NamedScheme& entry : kNamedSchemes)
    if (entry.name == name) return entry.scheme;
  return nullptr;
}

const ColourScheme& Colours() {
  return State().scheme;
}

void SetColourScheme(const ColourScheme& scheme) {
  State().scheme = scheme;
  // On a monochrome display this replaces the scheme just stored, so SelectScheme returns true
  // there although the named colours do not take effect.
  ApplyMonochromeRule();
}

bool SelectScheme(std::string_view name) {
  const ColourScheme* scheme = FindScheme(name);
  if (scheme == nullptr) return false;
  SetColourScheme(*scheme);
  return true;
}

bool MonochromeDisplay() {
  int kind = DisplayKind();
  // Kinds 3, 5 and 7 come from combination codes 5, 7 and 11. Any other kind, 1 included, counts
  // only when the video mode is 7.
  return kind == 3 || kind == 5 || kind == 7 || platform::VideoMode() == kMonoVideoMode;
}

void ApplyMonochromeRule() {
  if (MonochromeDisplay()) State().scheme = kMonochromeScheme;
}

void StartScreenWriter() {
  ScreenWriterState& state = State();
  state.startCursor = CursorState{platform::GetCursorAbs(), platform::GetCursorShape()};
  state.scheme = kLightGrayScheme;
  ApplyMonochromeRule();
}

CursorState StartupCursor() {
  return State().startCursor;
}

// --- writing ---------------------------------------------------------------

void WriteAt(Cell at, uint8_t attr, std::string_view text) {
  PutText(at, attr, TextArg(text));
}

// A mark takes no cell and flips the attribute: ~F~ile writes F highlighted, then ile in the
// normal attribute from the next column. A mark without a partner highlights the text to its end.
void WriteMarked(Cell at, uint8_t highlightAttr, uint8_t normalAttr, std::string_view text) {
  std::string_view rest = TextArg(text);
  bool highlight = false;
  for (;;) {
    uint8_t attr = highlight ? highlightAttr : normalAttr;
    size_t mark = rest.find('~');
    if (mark == std::string_view::npos) {
      if (!rest.empty()) PutText(at, attr, rest);
      return;
    }
    if (mark > 0) PutText(at, attr, rest.substr(0, mark));
    at.col += int(mark);
    rest.remove_prefix(mark + 1);
    highlight = !highlight;
  }
}

// Bytes 1 to 3 are switches: the first occurrence remembers the current attribute, the second
// brings it back. For 1 A 2 B 1 C 2 D the letters get attr1, attr2, attr0 and attr1, so
// overlapping pairs do not end in attr0 as nested ones do. Byte 3 changes no colour when switched
// on.
void WriteSwitched(Cell at, uint8_t attr0, uint8_t attr1, uint8_t attr2, std::string_view text) {
  const uint8_t attrs[4] = {attr0, attr1, attr2, 0};
  bool on[4] = {};
  uint8_t before[4] = {};
  uint8_t current = attr0;
  std::string_view rest = TextArg(text);
  std::string run;
  auto flush = [&] {
    if (run.empty()) return;
    PutText(at, current, run);
    at.col += int(run.size());
    run.clear();
  };
  for (char ch : rest) {
    uint8_t byte = uint8_t(ch);
    if (byte < 1 || byte > 3) {
      run += ch;
      continue;
    }
    // The run collected so far must go out under the old attribute before current changes.
    flush();
    if (!on[byte]) {
      before[byte] = current;
      if (byte < 3) current = attrs[byte];
    } else {
      current = before[byte];
    }
    on[byte] = !on[byte];
  }
  flush();
}

// Step n joins the first n / 2 characters to the last n - n / 2 around a fixed centre. ABCDE at
// column 10 shows E at 12, AE and ADE at 11, then ABDE and the whole text at 10, each step
// covering the one before.
void RevealText(Cell at, uint8_t attr, unsigned stepMs, std::string_view text) {
  const std::string_view full = TextArg(text);
  const size_t length = full.size();
  const int centre = at.col + int(length / 2);
  for (size_t n = 1; n <= length; ++n) {
    std::string shown(full.substr(0, n / 2));
    shown += full.substr(length - (n - n / 2));
    PutText(Cell{at.row, centre - int(shown.size() / 2)}, attr, shown);
    Wait(stepMs);
  }
}

int CentreRow() {
  return platform::ScreenRows() / 2;
}
int CentreCol() {
  return platform::ScreenCols() / 2;
}

uint8_t AttrAt(Cell cell) {
  return platform::AttrAt(cell);
}

// Replaces one half of attr and keeps the other: colour 4 on 0x1F gives 0x14 as foreground and
// 0x4F as background.
uint8_t Recolour(uint8_t colour, uint8_t attr, int part) {
  const uint8_t blink = attr & kBlinkBit;
  const uint8_t fg = attr & 0x0F;
  const uint8_t bg = attr >> 4;  // blink bit included
  uint8_t result = attr;
  if (part == kForeground)
    result = uint8_t(bg * 16 + (colour & 0x0F));
  else if (part == kBackground)
    result = uint8_t(((colour & 0x0F) * 16 + fg) | blink);  // a bright background keeps bit 7
  // An attribute of 0 is black on black and would hide the text.
  return result == 0 ? 0x07 : result;
}

// --- cursor ----------------------------------------------------------------

void SetCursorPos(Cell at) {
  platform::SetCursorAbs(at);
}

uint16_t GetCursorShape() {
  uint16_t shape = platform::GetCursorShape();
  if (shape == kMonoDefaultShape && platform::VideoMode() == kMonoVideoMode)
    shape = kMonoReportedShape;
  return shape;
}

void SetCursorShape(uint16_t shape) {
  platform::SetCursorShape(shape);
}
void HideCursor() {
  platform::HideCursor();
}
void ShowCursor() {
  platform::NormalCursor();
}

uint16_t SaveCursorHide() {
  uint16_t shape = GetCursorShape();
  HideCursor();
  return shape;
}

// --- saved cells -----------------------------------------------------------

CellBlock::CellBlock(CellBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

CellBlock& CellBlock::operator=(CellBlock&& other) noexcept {
  // Without this test a self-move would release the block and lose its cells.
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool CellBlock::Allocate(size_t bytes) {
  if (State().simulateNoMemory) return false;
  uint8_t* block = nullptr;
  // The new block is taken before the old one goes, so a failure leaves the old data in place. A
  // request for 0 bytes still asks for one.
  if (!support::GetMemChecked(block, std::max<size_t>(bytes, 1))) return false;
  Release();
  data_ = block;
  size_ = bytes;
  return true;
}

void CellBlock::Release() {
  if (data_ != nullptr) support::FreeMemNil(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

// The notice stays on the bottom row after the wait; nothing here restores the cells it covers.
void OutOfMemoryNotice() {
  ToneMs(kNoMemoryHz, kNoMemoryToneMs);
  WriteAt(Cell{platform::ScreenRows(), 1}, platform::TextAttr(), " Out Of Memory !! ");
  Wait(kNoMemoryWaitMs);
}

void SaveScreen(ScreenSave& save) {
  const int cells = platform::ScreenRows() * platform::ScreenCols();
  // Allocate keeps the old block when it fails, so without this release RestoreScreen could put
  // back an older screen. An empty block tells it that there is nothing to restore.
  save.block.Release();
  if (!save.block.Allocate(size_t(cells) * 2)) {
    OutOfMemoryNotice();
    return;
  }
  save.cursor = platform::GetCursorAbs();
  save.cursorShape = platform::GetCursorShape();
  platform::MoveFromScreen(Cell{1, 1}, cells, save.block.Data());
  save.textAttr = platform::TextAttr();
}

// Works once per save: the block is released, so a second call changes nothing. At 80 columns,
// with 50 rows saved and 25 shown, 2000 of the 4000 cells go back.
void RestoreScreen(ScreenSave& save) {
  if (!save.block.Empty()) {
    // A screen saved with more rows than are shown now gives back what fits.
    const int cells =
        std::min(int(save.block.Size() / 2), platform::ScreenRows() * platform::ScreenCols());
    platform::MoveToScreen(Cell{1, 1}, cells, save.block.Data());
    save.block.Release();
    platform::SetCursorAbs(save.cursor);
    platform::SetCursorShape(save.cursorShape);
    platform::SetTextAttr(save.textAttr);
  }
  save.block.Release();
}

// Rows are packed without gaps: 3 rows of 10 cells take 60 bytes, and the second starts at byte
// 20. With allocate false the caller's block is reused if it is large enough; otherwise nothing is
// saved.
void SaveRect(const Rect& r, bool allocate, CellBlock& block) {
  if (!RectOnScreen(r)) return;
  const size_t bytes = RectBytes(r);
  if (allocate && !block.Allocate(bytes)) {
    OutOfMemoryNotice();
    return;
  }
  if (block.Empty() || block.Size() < bytes) return;
  const int width = r.Cols();
  uint8_t* out = block.Data();
  for (int row = r.Top(); row <= r.Bottom(); ++row, out += width * 2)
    platform::MoveFromScreen(Cell{row, r.Left()}, width, out);
}

// Only the block's size is checked, so r needs the width it was saved with, while its position may
// differ. The release happens even when nothing is drawn.
void RestoreRect(const Rect& r, bool release, CellBlock& block) {
  if (RectOnScreen(r) && !block.Empty() && block.Size() >= RectBytes(r)) {
    const int width = r.Cols();
    const uint8_t* in = block.Data();
    for (int row = r.Top(); row <= r.Bottom(); ++row, in += width * 2)
      platform::MoveToScreen(Cell{row, r.Left()}, width, in);
  }
  if (release) block.Release();
}

// The buffer needs two bytes for each of kScreenCols cells. A row off the screen leaves it
// untouched.
void SaveRow(int row, uint8_t* buffer160) {
  if (row >= 1 && row <= platform::ScreenRows())
    platform::MoveFromScreen(Cell{row, 1}, platform::kScreenCols, buffer160);
}

void RestoreRow(int row, const uint8_t* buffer160) {
  if (row >= 1 && row <= platform::ScreenRows())
    platform::MoveToScreen(Cell{row, 1}, platform::kScreenCols, buffer160);
}

// --- display kind ----------------------------------------------------------

int DisplayKind() {
  switch (platform::DisplayCombination()) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return 2;
    case 4:
      return 4;
    case 5:
      return 3;
    case 7:
      return 5;
    case 8:
      return 6;
    case 10:
    case 12:
      return 8;
    case 11:
      return 7;
    default:
      return 2;
  }
}

// --- waiting ---------------------------------------------------------------

bool DelaysEnabled() {
  ScreenWriterState& state = State();
  if (!state.delaysRead) {
    const char* value = std::getenv("QUIB_NO_DELAY");
    // Only the exact value 1 turns delays off. The variable is read once, so later changes to it
    // have no effect.
    state.delays = !(value != nullptr && std::strcmp(value, "1") == 0);
    state.delaysRead = true;
  }
  return state.delays;
}

void SetDelaysEnabled(bool on) {
  // Marks the variable as read; otherwise the first Wait could overwrite this choice with it.
  State().delaysRead = true;
  State().delays = on;
}

void Wait(unsigned ms) {
  if (ms == 0) return;
  if (DelaysEnabled()) {
    while (ms > 0) {  // DelayMs counts in 16 bits
      // 150000 ms goes out as 60000, 60000 and 30000.
      unsigned part = std::min(ms, 60000u);
      support::DelayMs(uint16_t(part));
      ms -= part;
    }
  } else {
    platform::Present();
  }
}

void ToneMs(uint16_t hz, unsigned ms) {
  support::SoundOn(hz);
  Wait(ms);
  support::SoundOff();
}

// Makes each Allocate fail until it is switched off again; blocks already held can still be
// restored and released.
void SimulateOutOfMemory(bool on) {
  State().simulateNoMemory = on;
}

}  // namespace ui
