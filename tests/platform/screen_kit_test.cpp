// The screen kit on the headless presenter: writes, attribute runs, block copies, the window,
// the cursor and the text modes, read back from the cells.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/screen.h"
#include "tests/common/screen_places.h"

namespace platform {
namespace {

// NO_COLOR is removed before the restart because a non-empty value selects mode 7, as the display
// test further down shows, while the tests here count on mode 3. The restart also puts back 25 x
// 80, so a test does not inherit the size the one before it left.
class ScreenKit : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("NO_COLOR");
    // A fatal failure in SetUp makes gtest skip the test body, so no test reads cells of a screen
    // that did not start.
    ASSERT_TRUE(StartScreen(PresenterKind::Headless));
  }
};

// A rectangle is its top-left cell and its size; from two corners it holds both.
TEST(ScreenGeometry, RectanglesFromACellAndASizeOrFromTwoCorners) {
  const Rect box{Cell{5, 10}, Size{6, 30}};
  // Both corners lie inside the rectangle, so a far edge is start + size - 1: 5 + 6 - 1 = 10 and
  // 10 + 30 - 1 = 39.
  EXPECT_EQ(box.Top(), 5);
  EXPECT_EQ(box.Left(), 10);
  EXPECT_EQ(box.Bottom(), 10);
  EXPECT_EQ(box.Right(), 39);
  EXPECT_EQ(box.BottomRight(), (Cell{10, 39}));
  EXPECT_EQ(Rect::Spanning(Cell{5, 10}, Cell{10, 39}), box);
  // Corners the wrong way round give a size of no cells, and the same corners back.
  const Rect none = Rect::Spanning(Cell{7, 9}, Cell{6, 8});
  // 6 - 7 + 1 = 0 rows and 8 - 9 + 1 = 0 columns; the corner then comes back as 7 + 0 - 1 = 6 and
  // 9 + 0 - 1 = 8.
  EXPECT_EQ(none.size, (Size{0, 0}));
  EXPECT_EQ(none.BottomRight(), (Cell{6, 8}));
  EXPECT_EQ((Cell{3, 4}).Offset(1, -2), (Cell{4, 2}));
}

TEST_F(ScreenKit, StartsBlankWithFullWindow) {
  EXPECT_EQ(ScreenRows(), 25);
  EXPECT_EQ(ScreenCols(), 80);
  EXPECT_EQ(RowText(1), std::string(80, ' '));
  EXPECT_EQ(RowAttrs(25), std::string(80, '\x07'));
  EXPECT_EQ(GetWindow(), (Rect{Cell{1, 1}, Size{25, 80}}));
  EXPECT_EQ(GetCursorShape(), kNormalCursorShape);
  EXPECT_TRUE(BlinkOn());
  EXPECT_EQ(VideoMode(), 3);
  EXPECT_EQ(DisplayCombination(), 8);
}

TEST_F(ScreenKit, FreeSizesLayTheCellsOutByTheirWidthAndARestartGivesTheTextModeBack) {
  struct SizeCase {
    int rows, cols, wantRows, wantCols;
  };
  // A size within the limits is taken as it is, 10 x 40 is raised to 25 x 80, and 400 x 400 is cut
  // to the maximum.
  for (SizeCase c : {SizeCase{30, 100, 30, 100}, SizeCase{10, 40, 25, 80},
                     SizeCase{400, 400, kMaxScreenRows, kMaxScreenCols}}) {
    SetScreenSize(Size{c.rows, c.cols});
    EXPECT_EQ(ScreenRows(), c.wantRows);
    EXPECT_EQ(ScreenCols(), c.wantCols);
    EXPECT_EQ(GetWindow(), (Rect{Cell{1, 1}, Size{c.wantRows, c.wantCols}}));
    EXPECT_EQ(RowText(c.wantRows).size(), static_cast<size_t>(c.wantCols));
    // Starting one column before the last forces the third letter to wrap. With 100 columns, A and
    // B land in columns 99 and 100 (string index 98 on) and C in row 3, column 1, which holds only
    // if the row stride follows the current width.
    FastWrite(Cell{2, c.wantCols - 1}, 0x1F, "ABC");
    EXPECT_EQ(RowText(2).substr(static_cast<size_t>(c.wantCols - 2)), "AB");
    EXPECT_EQ(CharAt(Cell{3, 1}), 'C');
    EXPECT_EQ(AttrAt(Cell{3, 1}), 0x1F);
    FastWrite(Cell{c.wantRows, c.wantCols}, 0x70, "XYZ");  // the last cell, nothing past it
    EXPECT_EQ(CharAt(Cell{c.wantRows, c.wantCols}), 'X');
  }
  // Headless, there is no terminal to follow: the screen keeps its size and hears of nothing.
  SetScreenSize(Size{30, 100});
  FollowTerminalSize(43);
  EXPECT_EQ(ScreenRows(), 30);
  EXPECT_EQ(ScreenCols(), 100);
  EXPECT_TRUE(Font8x8());  // asked for at least 43 rows: the setting reads back as 43/50
  EXPECT_FALSE(TakeResize());
  ASSERT_TRUE(StartScreen(PresenterKind::Headless));
  EXPECT_EQ(ScreenRows(), 25);
  EXPECT_EQ(ScreenCols(), 80);
  EXPECT_FALSE(Font8x8());
}

TEST_F(ScreenKit, FastWriteRunsOnToTheNextRow) {
  FastWrite(Cell{3, 78}, 0x1F, "ABCDE");
  // Columns 78 to 80 take ABC (index 77 is column 78); D and E go on in row 4, whose third cell
  // keeps its blank and its 0x07.
  EXPECT_EQ(RowText(3).substr(77), "ABC");
  EXPECT_EQ(RowText(4).substr(0, 3), "DE ");
  EXPECT_EQ(AttrAt(Cell{3, 78}), 0x1F);
  EXPECT_EQ(AttrAt(Cell{4, 2}), 0x1F);
  EXPECT_EQ(AttrAt(Cell{4, 3}), 0x07);
  // Columns past 80 address the following row, as video memory is laid out.
  FastWrite(Cell{5, 81}, 0x70, "X");
  // Cell offset (5 - 1) * 80 + 80 = 400 equals (6 - 1) * 80 + 0, the first cell of row 6.
  EXPECT_EQ(CharAt(Cell{6, 1}), 'X');
}

TEST_F(ScreenKit, FastWriteStopsAtTheLastCellOfTheScreen) {
  // The cells behind the screen must stay untouched, even in the 50-row capacity.
  ASSERT_TRUE(SetLines(50));
  ASSERT_TRUE(SetLines(25));
  uint8_t* vm = VideoMemory();
  // A row is 80 cells of two bytes, character then attribute, so 25 * 160 = 4000 is the character
  // byte of the first cell below a 25-row screen. The mark there gives away a write that runs over
  // the end.
  vm[25 * 160] = 'Z';
  FastWrite(Cell{25, 78}, 0x4E, "12345");
  EXPECT_EQ(RowText(25).substr(77), "123");
  EXPECT_EQ(vm[25 * 160], 'Z');
  // Texts starting before the first cell keep only their part on screen.
  FastWrite(Cell{1, -1}, 0x07, "abc");
  // The letters fall on columns -1, 0 and 1: a and b are dropped and c lands in the first cell.
  EXPECT_EQ(RowText(1).substr(0, 2), "c ");
  FastWrite(Cell{26, 1}, 0x07, "never");
  FastWrite(Cell{0, 1}, 0x07, "never");
  // Multiplying the extreme rows by 80 does not fit in a 32-bit int, so an offset that wraps round
  // could land back on the screen. The checks after the loop look at the first cells and the mark
  // again.
  for (int far : {INT_MIN, -100000, 100000, INT_MAX}) {
    FastWrite(Cell{far, far}, 0x07, "never");
    ChangeAttribute(Cell{far, 1}, INT_MAX, 0x07);
    uint8_t cells[4] = {'n', 7, 'n', 7};
    MoveToScreen(Cell{1, far}, 2, cells);
  }
  EXPECT_EQ(RowText(1).substr(0, 2), "c ");
  EXPECT_EQ(vm[25 * 160], 'Z');
}

TEST_F(ScreenKit, ChangeAttributeRecoloursARunAndKeepsTheText) {
  FastWrite(Cell{10, 79}, 0x07, "hello");
  ChangeAttribute(Cell{10, 79}, 4, 0xCE);
  // Four cells from column 79 are 79 and 80 of row 10, then 1 and 2 of row 11; the fifth letter,
  // in column 3, keeps its old attribute.
  EXPECT_EQ(AttrAt(Cell{10, 79}), 0xCE);
  EXPECT_EQ(AttrAt(Cell{11, 2}), 0xCE);
  EXPECT_EQ(AttrAt(Cell{11, 3}), 0x07);
  EXPECT_EQ(CharAt(Cell{11, 1}), 'l');
  ChangeAttribute(Cell{25, 1}, 1000, 0x30);  // clipped at the end of the screen
  EXPECT_EQ(AttrAt(Cell{25, 80}), 0x30);
  // A count of zero or less changes nothing, rather than running backwards or being taken as a
  // huge unsigned number.
  ChangeAttribute(Cell{1, 1}, 0, 0x55);
  ChangeAttribute(Cell{1, 1}, -3, 0x55);
  EXPECT_EQ(AttrAt(Cell{1, 1}), 0x07);
}

TEST_F(ScreenKit, BlockCopiesRoundTripAndClip) {
  FastWrite(Cell{7, 1}, 0x1E, "row seven");
  // 80 cells of two bytes: even indexes hold characters, odd ones attributes.
  uint8_t row[160];
  MoveFromScreen(Cell{7, 1}, 80, row);
  EXPECT_EQ(row[0], 'r');
  EXPECT_EQ(row[1], 0x1E);
  ClearWindow();
  MoveToScreen(Cell{20, 1}, 80, row);
  EXPECT_EQ(RowText(20).substr(0, 9), "row seven");
  EXPECT_EQ(AttrAt(Cell{20, 9}), 0x1E);
  // A copy that runs past the end only transfers the cells on screen.
  std::vector<uint8_t> buf(400, 0xAA);
  MoveFromScreen(Cell{25, 79}, 200, buf.data());
  // Only columns 79 and 80 are on screen, so four bytes arrive: buf[3] is the attribute of column
  // 80, and buf[4] still holds the filler.
  EXPECT_EQ(buf[3], 0x07);
  EXPECT_EQ(buf[4], 0xAA);
  MoveToScreen(Cell{25, 80}, 200, buf.data());
  EXPECT_EQ(CharAt(Cell{25, 80}), ' ');
}

TEST_F(ScreenKit, WindowCoordinatesAndClearing) {
  // ClearWindow fills with the current text attribute, so it is set first to tell cleared cells
  // (0x1F) from their neighbours (0x07).
  SetTextAttr(0x1F);
  SetWindow(Rect::Spanning(Cell{5, 10}, Cell{15, 40}));
  MoveCursorInWindow(Cell{2, 3});
  EXPECT_EQ(CursorInWindow(), (Cell{2, 3}));
  // Window positions count from 1 at its top-left cell: row 5 + 2 - 1 = 6, column 10 + 3 - 1 = 12.
  EXPECT_EQ(GetCursorAbs(), (Cell{6, 12}));
  MoveCursorInWindow(Cell{1, 32});  // outside the 31-column window: ignored
  EXPECT_EQ(CursorInWindow().col, 3);
  // FastWrite takes screen coordinates even while a window is set, so these rows fill from column
  // 1 and reach outside the window on both sides.
  FastWrite(Cell{4, 1}, 0x07, std::string(80, '#'));
  FastWrite(Cell{5, 1}, 0x07, std::string(80, '#'));
  ClearWindow();
  // Index 8 is column 9: one # left of the window, the 31 cleared columns 10 to 40, and one # in
  // column 41.
  EXPECT_EQ(RowText(5).substr(8, 33), "#" + std::string(31, ' ') + "#");
  EXPECT_EQ(AttrAt(Cell{5, 10}), 0x1F);
  EXPECT_EQ(AttrAt(Cell{5, 9}), 0x07);
  EXPECT_EQ(RowText(4), std::string(80, '#'));
  EXPECT_EQ(CursorInWindow(), (Cell{1, 1}));
  SetWindow(Rect::Spanning(Cell{20, 70}, Cell{90, 200}));  // clipped to the screen
  EXPECT_EQ(GetWindow(), Rect::Spanning(Cell{20, 70}, Cell{25, 80}));
  SetWindow(Rect::Spanning(Cell{10, 50}, Cell{12, 40}));  // empty: ignored
  EXPECT_EQ(GetWindow().Left(), 70);
}

TEST_F(ScreenKit, CursorShapeAndVisibility) {
  HideCursor();
  EXPECT_EQ(GetCursorShape(), kHiddenCursorShape);
  SetCursorShape(0x0C0D);
  EXPECT_EQ(GetCursorShape(), 0x0C0D);
  NormalCursor();
  EXPECT_EQ(GetCursorShape(), 0x0607);
  SetCursorAbs(Cell{25, 80});
  EXPECT_EQ(GetCursorAbs(), (Cell{25, 80}));
}

TEST_F(ScreenKit, TextModesSwitchRowsAndClear) {
  FastWrite(Cell{1, 1}, 0x4F, "x");
  SetTextAttr(0x1E);
  // Kept so that the mode can be given back to SetTextMode after the row changes, the way a
  // program restores what it found at its start.
  uint16_t startMode = CurrentTextMode();
  EXPECT_EQ(startMode, 3);
  for (int rows : {43, 50}) {
    ASSERT_TRUE(SetLines(rows));
    EXPECT_EQ(ScreenRows(), rows);
    EXPECT_TRUE(Font8x8());
    EXPECT_EQ(RowText(1), std::string(80, ' '));
    // A mode switch also drops the 0x1E set above and opens the window to the new height.
    EXPECT_EQ(TextAttr(), 0x07);
    EXPECT_EQ(GetWindow().Bottom(), rows);
    FastWrite(Cell{rows, 75}, 0x07, "bottom");
    EXPECT_EQ(RowText(rows).substr(74), "bottom");
  }
  EXPECT_EQ(CurrentTextMode(), 3 | kFont8x8Mode);
  // A refused row count must leave the running mode alone, hence still 50 rows.
  EXPECT_FALSE(SetLines(30));
  EXPECT_EQ(ScreenRows(), 50);
  ASSERT_TRUE(SetTextMode(startMode));
  EXPECT_EQ(ScreenRows(), 25);
  EXPECT_FALSE(Font8x8());
  EXPECT_TRUE(RowText(26).empty());
}

TEST_F(ScreenKit, DumpShowsGlyphsAndAttributes) {
  FastWrite(Cell{1, 1}, 0x1F, "\xC9\xCD\xBB ok \x01");
  // The length is in UTF-8 bytes: three frame glyphs of 3, four ASCII characters and a face of 3
  // make 16.
  EXPECT_EQ(RowUtf8(1).substr(0, 16), "\u2554\u2550\u2557 ok \u263A");
  std::string dump = DumpScreen();
  EXPECT_EQ(dump.substr(0, 3), "01|");
  EXPECT_NE(dump.find("01|\u2554\u2550\u2557 ok \u263A"), std::string::npos);
  // The dump has a second line under the same row number, with two hex digits per cell: eight
  // written cells of 1F, then the untouched 07.
  EXPECT_NE(dump.find("01|1F1F1F1F1F1F1F1F07"), std::string::npos);
  std::string blankAttrs;
  for (int i = 0; i < 80; ++i)
    blankAttrs += "07";
  EXPECT_NE(dump.find("25|" + std::string(80, ' ') + "|\n"), std::string::npos);
  EXPECT_NE(dump.find("25|" + blankAttrs + "|\n"), std::string::npos);
}

TEST(ScreenKitDisplay, NoColorGivesTheMonochromeDisplay) {
  ::setenv("NO_COLOR", "1", 1);
  // NO_COLOR takes effect when the screen starts, so each change of it here is followed by a new
  // StartScreen.
  ASSERT_TRUE(StartScreen(PresenterKind::Headless));
  EXPECT_EQ(VideoMode(), 7);
  EXPECT_EQ(DisplayCombination(), 7);
  EXPECT_EQ(CurrentTextMode(), 7);
  ::setenv("NO_COLOR", "", 1);  // an empty value asks for nothing
  ASSERT_TRUE(StartScreen(PresenterKind::Headless));
  EXPECT_EQ(VideoMode(), 3);
  ::unsetenv("NO_COLOR");
}

TEST(Cp437, EveryByteHasItsOwnGlyphAndPrintableOnesMapBack) {
  std::set<char32_t> seen;
  // Byte 0 is left out because it shows as a space, just like 0x20, and would fail the uniqueness
  // check.
  for (int b = 1; b < 256; ++b) {
    char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_TRUE(seen.insert(cp).second) << "byte " << b;
    char a = Cp437ToAscii(static_cast<uint8_t>(b));
    EXPECT_TRUE(a >= 0x20 && a < 0x7F) << "byte " << b;
    // Bytes 1 to 31 and 127 do have glyphs, but the way back gives -1 for them, so a typed or
    // pasted symbol such as U+2665 does not turn into control code 3.
    bool printable = (b >= 0x20 && b < 0x7F) || b >= 0x80;
    EXPECT_EQ(UnicodeToCp437(cp), printable ? b : -1) << "byte " << b;
  }
  struct Case {
    uint8_t byte;
    char32_t cp;
    char ascii;
  };
  // Spot checks of the table itself, since the loop above would also pass with two glyphs swapped.
  for (Case c : {Case{0xC9, 0x2554, '+'}, Case{0xB3, 0x2502, '|'}, Case{0xC4, 0x2500, '-'},
                 Case{0xCD, 0x2550, '='}, Case{0xB1, 0x2592, ':'}, Case{0xDB, 0x2588, '#'},
                 Case{0x82, 0x00E9, 'e'}, Case{0x03, 0x2665, '*'}, Case{0x00, 0x0020, ' '},
                 Case{0xFF, 0x00A0, ' '}}) {
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.cp);
    EXPECT_EQ(Cp437ToAscii(c.byte), c.ascii);
  }
  EXPECT_EQ(UnicodeToCp437(0x20AC), -1);  // the euro sign is not in CP437
  EXPECT_EQ(Cp437ToUtf8("a\xB0"), "a\u2591");
}

}  // namespace
}  // namespace platform
