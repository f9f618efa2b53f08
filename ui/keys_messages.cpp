/*
 * Keeps one replaceable key reader and draws the message box, the button and the gauge through the
 * screen writer. MessageBox takes its key through the reader slot, so a reader set with
 * SetKeyReader also drives the box. Pauses go through Wait, which does not delay when delays are
 * switched off.
 */
#include "ui/keys_messages.h"

#include <algorithm>
#include <string>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "support/timers.h"
#include "ui/cells.h"
#include "ui/screen_writer.h"
#include "ui/windows.h"

namespace ui {

namespace {

constexpr int kMessageRightLimit = 78;
constexpr int kMessageRows = 3;

// The slot is never null: it starts with ReadKeyCode, and SetKeyReader puts that in place of a
// null pointer, so KeyReader calls it untested.
struct KeyboardState {
  KeyReaderFn reader = &ReadKeyCode;
};

KeyboardState& State() {
  static KeyboardState state;
  return state;
}

// Pascal's Delete and Insert on 1-based positions.
void DeleteAt(std::string& text, int index, int count) {
  if (index < 1 || size_t(index) > text.size() || count <= 0) return;
  text.erase(size_t(index - 1), size_t(count));
}
void InsertAt(std::string& text, std::string_view piece, int index) {
  index = std::max(index, 1);
  text.insert(std::min(size_t(index - 1), text.size()), piece);
}

// Rounds num / den (den > 0, num >= 0) to the nearest integer, a half to the even one.
int64_t RoundHalfEven(int64_t num, int64_t den) {
  int64_t q = num / den, rem = num % den;
  // 300 / 8 is 37 remainder 4, a half above an odd number, so it becomes 38; 100 / 8 is 12
  // remainder 4 and stays 12.
  if (2 * rem > den || (2 * rem == den && q % 2 != 0)) ++q;
  return q;
}

void DrawMessage(Cell at, int width, uint8_t attr, uint8_t normal, Bevel bevel,
                 std::string_view text) {
  DrawBevelBox(Rect{at, Size{kMessageRows, width}}, attr, FrameStyle::Single, Effect::None, bevel);
  WriteMarked(at.Offset(1, 2), attr, normal, text);
}

}  // namespace

void StartKeyboard() {
  FlushKeyboard();
  State().reader = &ReadKeyCode;
}

void SetKeyReader(KeyReaderFn reader) {
  State().reader = reader != nullptr ? reader : &ReadKeyCode;
}
KeyReaderFn GetKeyReader() {
  return State().reader;
}
uint8_t KeyReader() {
  return State().reader();
}

uint8_t ReadKeyCode() {
  while (!platform::KeyAvailable())
    platform::GiveUpTimeSlice();
  return platform::ReadKeyBlocking();
}

bool KeyWaiting(uint8_t code) {
  uint8_t next = 0;
  if (!platform::PeekKey(next) || next != code) return false;
  platform::ReadKeyBlocking();
  return true;
}

void FlushKeyboard() {
  platform::FlushKeys();
}

void Beep() {
  support::SoundOn(150);
  Wait(100);
  support::SoundOn(400);
  Wait(100);
  support::SoundOff();
}

void Chirp() {
  for (int k = 1; k <= 150; ++k)
    support::SoundOn(uint16_t(1000 + k));
  support::SoundOff();
}

uint8_t MessageBox(Cell at, uint8_t attr, std::string_view text) {
  text = detail::TextArg(text);
  const uint16_t shape = SaveCursorHide();
  ScreenSave save;
  SaveScreen(save);
  // The marks count in this length although they take no cell. 20 characters at column 70 move the
  // box to column 56.
  const int length = int(text.size());
  // Column 0 at the least: a text of 76 characters starts its box there.
  while (length + at.col + 2 > kMessageRightLimit && at.col > 0)
    --at.col;
  const int visible = length - int(std::count(text.begin(), text.end(), '~'));
  const uint8_t normal = platform::BlinkOn() ? uint8_t(attr | kBlinkBit) : attr;
  DrawMessage(at, visible + 4, attr, normal, Bevel::Raised, text);

  const uint8_t key = KeyReader();

  // Holds the raised box while the sunken one shows. SaveRow leaves the buffer of an off-screen
  // row unfilled, and RestoreRow skips that same row.
  uint8_t rows[kMessageRows][kRowBytes];
  for (int i = 0; i < kMessageRows; ++i)
    SaveRow(at.row + i, rows[i]);
  DrawMessage(at, visible + 4, attr, normal, Bevel::Sunken, text);
  Wait(kPressMs);
  for (int i = 0; i < kMessageRows; ++i)
    RestoreRow(at.row + i, rows[i]);

  RestoreScreen(save);
  // Has to follow RestoreScreen, which sets the shape that SaveScreen read after the cursor was
  // hidden.
  SetCursorShape(shape);
  return key;
}

void ShadowButton(Cell at, const ButtonStyle& style, std::string_view text) {
  text = detail::TextArg(text);
  // Switch bytes take no cell, so only bytes from 32 up count towards the shadow's length.
  const int visible =
      int(std::count_if(text.begin(), text.end(), [](char c) { return uint8_t(c) >= 32; }));
  WriteSwitched(at, style.textAttr, style.hotAttr, style.hotAttr, text);
  // The background half of the source becomes a foreground on black: 0x70 gives 0x07.
  const uint8_t shadow = uint8_t(style.shadowSource >> 4);
  WriteAt(at.Offset(0, visible), shadow, "\xDF");
  WriteAt(at.Offset(1, 1), shadow, std::string(size_t(visible), '\xDC'));
}

int ShowGauge(Cell at, int width, uint8_t attr, int32_t current, int32_t total) {
  width = std::clamp(width, 0, 255);
  if (current < 2) {
    std::string scale = "0%" + std::string(size_t(std::max(width - 6, 0)), '.') + "100%";
    // With width 40 the scale is 0%, 34 dots and 100%; the three characters from position 20 give
    // way to 50%, so the length stays 40.
    DeleteAt(scale, width / 2, 3);
    InsertAt(scale, "50%", width / 2);
    WriteAt(at.Offset(1, 0), attr, scale);
  }
  if (current > total) current = total;
  // Raising total to at least 1 avoids a division by zero, and 64 bits hold current times 100. For
  // 3 of 8 the result is 38, which fills 15 of 40 cells.
  const int percent =
      int(RoundHalfEven(int64_t(std::max<int32_t>(1, current)) * 100, std::max<int32_t>(1, total)));
  const int filled = std::min(percent * width / 100, width);
  if (filled > 0) WriteAt(at, attr, std::string(size_t(filled), kGaugeFill));
  if (width > filled)
    WriteAt(at.Offset(0, filled), Recolour(kWhite, attr, kForeground),
            std::string(size_t(width - filled), kGaugeRest));
  return percent;
}

}  // namespace ui
