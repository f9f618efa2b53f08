/*
 * Drives the line editor with scripted keys and checks the text, the exit key, the error tone and
 * the field on the screen. The parameterized test runs one table row at a time: it pushes the
 * keys, calls EditLine on the start value and compares what is left. The second fixture looks at
 * the field during editing, through a key reader that notes the row and the cursor column at each
 * key. Scripts must end in an exit key, because EditLine returns on one.
 */
#include "ui/line_editor.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "support/timers.h"
#include "ui/keys_messages.h"
#include "ui_fixture.h"

namespace {

using ui_test::At;

constexpr uint8_t kFieldAttr = 0x3F;
constexpr int kRow = 15, kCol = 30;
constexpr ui::Cell kFieldAt{kRow, kCol};

// Key codes as script text.
const std::string kLeft = "\xCB", kRight = "\xCD", kHome = "\xC7", kEnd = "\xCF", kDel = "\xD3";
const std::string kBs = "\b", kCtrlR = "\x12", kCtrlY = "\x19", kCtrlD = "\x04", kCtrlS = "\x13";
// Kept as separate strings because a hex escape takes in each hex digit that follows: kCtrlA + "0"
// is two keys, while "\x010" would be the single code 16.
const std::string kCtrlA = "\x01", kCtrlF = "\x06", kCtrlG = "\x07", kEnter = "\r";
const std::string kEsc = "\x1B", kDown = "\xD0";

// The value start goes in and result must come out in the same string. The picture is made
// fieldLength characters long, which sets the width of the field.
struct EditCase {
  const char* name;
  std::string start;
  std::string keys;
  int fieldLength;
  bool upper;
  std::string result;
  uint8_t exitKey;
  bool tone;  // the error tone sounded
};

// A case is shown by its name: in test names and in failure messages.
void PrintTo(const EditCase& c, std::ostream* os) {
  *os << c.name;
}

class LineEditorTest : public ui_test::UiTest, public ::testing::WithParamInterface<EditCase> {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ui::StartKeyboard();
  }
};

// Everything printable except 'x'; exits Enter, Esc, Down and 'Q'.
const ui::KeySet kAllowed = ui::KeySet::Range(32, 127).AddRange(128, 168).AddRange(224, 239);

TEST_P(LineEditorTest, Sequence) {
  const EditCase& c = GetParam();
  ui::KeySet allowed = kAllowed;
  // The set is a bitmap with eight codes to a byte. 'x' is 120, so this clears bit 0 of byte 15
  // and gives the table a printable character that the editor must refuse.
  allowed.bits['x' >> 3] &= uint8_t(~(1u << ('x' & 7)));
  const ui::KeySet exits = ui::KeySet::Of({13, 27, 208, 'Q'});
  // The divisor stays after the tone ends, so one left by an earlier case could pass for an error
  // tone in this one. A short tone of another pitch overwrites it first.
  support::SoundOn(1000);
  support::SoundOff();
  const int exhausted = platform::ScriptExhaustedCount();
  platform::PushScriptedKeys(c.keys);
  std::string text = c.start;
  // Differs from the field attribute, so the check after the call shows that EditLine does not
  // leave its own attribute behind.
  platform::SetTextAttr(0x17);
  const std::string picture(size_t(c.fieldLength), '#');
  const uint8_t exitKey =
      ui::EditLine(text, {kFieldAt, kFieldAttr, picture, allowed, exits, c.upper});
  EXPECT_EQ(text, c.result);
  EXPECT_EQ(exitKey, c.exitKey);
  EXPECT_EQ(support::SpeakerDivisor() == 1193181 / ui::kErrorToneHz, c.tone);
  EXPECT_EQ(platform::TextAttr(), 0x17);
  EXPECT_EQ(platform::ScriptExhaustedCount(), exhausted);  // every key was used
  // The field shows the start of the final text.
  std::string shown = text.substr(0, size_t(c.fieldLength));
  shown.resize(size_t(c.fieldLength), ' ');
  EXPECT_EQ(platform::RowText(kRow).substr(kCol - 1, size_t(c.fieldLength)), shown);
  for (int i = 0; i < c.fieldLength; ++i)
    EXPECT_EQ(At(kRow, kCol + i), kFieldAttr);
}

// The first character typed replaces the whole value, unless an editing key came before it; a
// refused character changes nothing, and a restore makes the next character replace again. In
// LeftAndRight the cursor goes from the end back to after A, X makes AXBC, one step right passes
// B, and Y makes AXBYC. ExitOnUpperCaseForm shows that exit keys are compared in upper case even
// with the switch off: 'q' ends as 'Q' and adds nothing to the text. In LongValueRightStaysInField
// seven steps right pass G, so the backspace removes G although the field shows five characters.
INSTANTIATE_TEST_SUITE_P(
    Keys, LineEditorTest,
    ::testing::Values(
        EditCase{"FirstKeyReplaces", "C:\\DATA", "X" + kEnter, 43, false, "X", 13, false},
        EditCase{"EndThenType", "C:\\DATA", kEnd + "X" + kEnter, 43, false, "C:\\DATAX", 13, false},
        EditCase{"RightThenType", "C:\\DATA", kRight + "X" + kEnter, 43, false, "CX:\\DATA", 13,
                 false},
        EditCase{"RestoreBringsBackStart", "C:\\DATA", "AB" + kCtrlR + kEnter, 43, false,
                 "C:\\DATA", 13, false},
        EditCase{"TypingAfterRestoreReplaces", "C:\\DATA", kEnd + "AB" + kCtrlR + "Z" + kEnter, 43,
                 false, "Z", 13, false},
        EditCase{"UpperCaseSwitch", "", "a\x82" + kEnter, 43, true, "AE", 13, false},
        EditCase{"NoUpperCaseSwitch", "", "ab" + kEnter, 43, false, "ab", 13, false},
        EditCase{"ExitOnUpperCaseForm", "AB", kEnd + "q", 43, false, "AB", 'Q', false},
        EditCase{"FullFieldDropsLastChar", "ABCDE", kHome + "Z" + kEnter, 5, false, "ZABCD", 13,
                 false},
        EditCase{"FullFieldAtEndRefuses", "ABCDE", kEnd + "Z" + kEnter, 5, false, "ABCDE", 13,
                 true},
        // End puts the cursor after the last character that is not a blank (position 3),
        // while the text position goes to the end: the field still takes a character.
        EditCase{"EndStopsAfterTrailingBlanks", "AB  ", kEnd + "X" + kEnter, 4, false, "AB X", 13,
                 false},
        EditCase{"BackspaceAtStart", "ABC", kBs + kEnter, 43, false, "ABC", 13, false},
        EditCase{"BackspaceAfterEnd", "ABC", kEnd + kBs + kEnter, 43, false, "AB", 13, false},
        EditCase{"DeleteOnEmpty", "", kDel + kCtrlG + kEnter, 43, false, "", 13, false},
        EditCase{"DeleteAtStart", "ABC", kDel + kEnter, 43, false, "BC", 13, false},
        EditCase{"RefusedCode", "ABC", kEnd + "x" + kEnter, 43, false, "ABC", 13, true},
        EditCase{"RefusedFirstKeyKeepsValue", "ABC", "x" + kEnter, 43, false, "ABC", 13, true},
        EditCase{"ClearThenType", "ABC", kCtrlY + "Z" + kEnter, 43, false, "Z", 13, false},
        EditCase{"Clear", "ABC", kCtrlY + kEsc, 43, false, "", 27, false},
        EditCase{"LeftAndRight", "ABC", kEnd + kLeft + kCtrlS + "X" + kCtrlD + "Y" + kEnter, 43,
                 false, "AXBYC", 13, false},
        EditCase{"HomeAndEndByControlKeys", "ABC", kCtrlF + "1" + kCtrlA + "0" + kEnter, 43, false,
                 "0ABC1", 13, false},
        EditCase{"OtherKeysIgnored", "ABC", "\xC8\x0B" + kEnd + "D" + kDown, 43, false, "ABCD", 208,
                 false},
        EditCase{"LongValueKeptWhole", "ABCDEFGH", kEnter, 5, false, "ABCDEFGH", 13, false},
        EditCase{"LongValueRightStaysInField", "ABCDEFGH",
                 kRight + kRight + kRight + kRight + kRight + kRight + kRight + kBs + kEnter, 5,
                 false, "ABCDEFH", 13, false}),
    [](const ::testing::TestParamInfo<EditCase>& param) { return std::string(param.param.name); });

class LineEditorScreenTest : public ui_test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ui::StartKeyboard();
  }
};

// Runs the editor with keys that end in Enter; the screen is inspected by the key reader.
std::string& ShownRow() {
  // Static because the key reader is a plain function and has no other way to pass this to the
  // test.
  static std::string row;
  return row;
}
int& CursorCol() {
  static int col;
  return col;
}

// Records before the editor acts on the key just read. Each call overwrites the last, so after
// EditLine returns the record shows the field as it stood when Enter was read, with the keys
// before it already drawn.
uint8_t ReaderRecordingField() {
  uint8_t key = ui::ReadKeyCode();
  ShownRow() = platform::RowText(kRow);
  CursorCol() = platform::GetCursorAbs().col;
  return key;
}

TEST_F(LineEditorScreenTest, FieldAndCursorWhileEditing) {
  ui::SetKeyReader(&ReaderRecordingField);
  const ui::KeySet exits = ui::KeySet::Of({13});
  std::string text = "C:\\DATA";
  const std::string picture(43, '#');
  const ui::LineField field{kFieldAt, kFieldAttr, picture, kAllowed, exits, true};
  platform::PushScriptedKeys(kEnd + kEnter);
  ui::EditLine(text, field);
  // While Enter was read: the value shown, the cursor after its last character.
  EXPECT_EQ(ShownRow().substr(kCol - 1, 8), "C:\\DATA ");
  // The seven characters fill columns 30 to 36, so the cursor waits in column 37.
  EXPECT_EQ(CursorCol(), kCol + 7);

  // The first key blanks the whole field before the new text is drawn.
  text = "LONGER VALUE";
  // The lower case x is accepted and stored as X because this field has the upper case switch on.
  platform::PushScriptedKeys("x" + kEnter);
  ui::EditLine(text, field);
  EXPECT_EQ(text, "X");
  EXPECT_EQ(ShownRow().substr(kCol - 1, 43), "X" + std::string(42, ' '));
  EXPECT_EQ(CursorCol(), kCol + 1);
  ui::SetKeyReader(nullptr);
}

// The text may grow to 43 characters, but 18 are visible, so the field scrolls to keep the cursor
// in view. After 20 letters the cursor is at position 21, so positions 4 to 21 show: D to T in
// columns 1 to 17 and the blank under the cursor in column 18. Column 19 lies outside the field
// and is blank as well.
TEST_F(LineEditorScreenTest, NarrowWindowScrollsTheField) {
  platform::SetWindow(
      ui::Rect::Spanning(ui::Cell{1, 1}, ui::Cell{25, 20}));  // visible width min(43, 20 - 2) = 18
  ui::SetKeyReader(&ReaderRecordingField);
  std::string text;
  const std::string picture(43, '#');
  platform::PushScriptedKeys("ABCDEFGHIJKLMNOPQRST" + kEnter);
  ui::EditLine(text,
               {ui::Cell{kRow, 1}, kFieldAttr, picture, kAllowed, ui::KeySet::Of({13}), false});
  EXPECT_EQ(text, "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(ShownRow().substr(0, 19), "DEFGHIJKLMNOPQRST  ");  // positions 4 to 21
  EXPECT_EQ(CursorCol(), 18);
  // Puts the default reader back, since this fixture has no TearDown that does it.
  ui::SetKeyReader(nullptr);
}

}  // namespace
