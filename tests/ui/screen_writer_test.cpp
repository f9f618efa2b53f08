/*
 * Checks direct writing to the text screen: marked and switched text, recolouring, colour schemes,
 * saving and restoring cells, delays and the notice for lack of memory. The writing tests compare
 * single cells or the whole screen with what is expected. The saving tests scribble over the
 * screen, save, cover it and restore, so a cell that was missed shows up. Display kind and scheme
 * are shared by the process, so the monochrome test starts the screen again before it ends.
 */
#include "ui/screen_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/screen.h"
#include "tests/common/screen_text.h"
#include "ui_fixture.h"

namespace {

using ui_test::At;
using ui_test::Ch;
using ui_test::Snapshot;
using ScreenWriterTest = ui_test::UiTest;

// Every cell becomes '#' in 4Fh.
void Cover() {
  for (int row = 1; row <= 25; ++row)
    ui::WriteAt(ui::Cell{row, 1}, 0x4F, std::string(80, '#'));
}

constexpr uint8_t kHigh = 0x1E, kNorm = 0x70;

// One expected cell: character and attribute at (row, col).
struct Cell {
  // Inside this file's namespace a plain Cell is this struct; positions passed to the writer are
  // spelled ui::Cell.
  int row, col;
  char ch;
  uint8_t attr;
};

struct MarkupCase {
  const char* name;
  int row, col;
  std::string text;
  std::vector<Cell> cells;  // cells that must hold these values
  // Counts cells, not characters in the text, so it catches a stray write outside the listed
  // cells.
  int written;              // cells that differ from the blank screen afterwards
};

// A case is shown by its name: in test names and in failure messages.
void PrintTo(const MarkupCase& c, std::ostream* os) {
  *os << c.name;
}

class MarkupTest : public ui_test::UiTest, public ::testing::WithParamInterface<MarkupCase> {};

TEST_P(MarkupTest, WritesCellsAndNothingElse) {
  const MarkupCase& c = GetParam();
  const std::vector<uint8_t> before = Snapshot();
  ui::WriteMarked(ui::Cell{c.row, c.col}, kHigh, kNorm, c.text);
  for (const Cell& cell : c.cells) {
    EXPECT_EQ(Ch(cell.row, cell.col), uint8_t(cell.ch)) << cell.row << "," << cell.col;
    EXPECT_EQ(At(cell.row, cell.col), cell.attr) << cell.row << "," << cell.col;
  }
  const std::vector<uint8_t> after = Snapshot();
  int changed = 0;
  // Steps by two bytes, so a cell whose character and attribute both changed counts once.
  for (size_t i = 0; i < after.size(); i += 2)
    changed += (after[i] != before[i] || after[i + 1] != before[i + 1]);
  EXPECT_EQ(changed, c.written);
}

// A tilde takes no cell and switches between the normal and the highlighted attribute, starting
// from normal. In "~A~B~CD" A is highlighted, B normal, and C and D highlighted because no mark
// follows them. Text running past column 80 goes on in column 1 of the next row: "~ABC~D" at row
// 1, column 79 puts C and D in row 2. After row 25, column 80 the rest is dropped, so "X~YZ" there
// writes just X.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkupTest,
    ::testing::Values(
        MarkupCase{"Plain", 3, 5, "ab", {{3, 5, 'a', kNorm}, {3, 6, 'b', kNorm}}, 2},
        MarkupCase{"AdjacentSegments", 3, 5, "A~B", {{3, 5, 'A', kNorm}, {3, 6, 'B', kHigh}}, 2},
        MarkupCase{"DoubleMarkWritesNothing", 3, 5, "~~", {}, 0},
        MarkupCase{
            "DoubleMarkKeepsMode", 3, 5, "a~~b", {{3, 5, 'a', kNorm}, {3, 6, 'b', kNorm}}, 2},
        MarkupCase{"TrailingMark", 3, 5, "AB~", {{3, 5, 'A', kNorm}, {3, 6, 'B', kNorm}}, 2},
        MarkupCase{"OddMarksLeaveRestHighlighted",
                   3,
                   5,
                   "~A~B~CD",
                   {{3, 5, 'A', kHigh}, {3, 6, 'B', kNorm}, {3, 7, 'C', kHigh}, {3, 8, 'D', kHigh}},
                   4},
        MarkupCase{
            "WrapsToNextRow",
            1,
            79,
            "~ABC~D",
            {{1, 79, 'A', kHigh}, {1, 80, 'B', kHigh}, {2, 1, 'C', kHigh}, {2, 2, 'D', kNorm}},
            4},
        MarkupCase{
            "SegmentStartingPastColumn80",
            1,
            78,
            "AB~CD",
            {{1, 78, 'A', kNorm}, {1, 79, 'B', kNorm}, {1, 80, 'C', kHigh}, {2, 1, 'D', kHigh}},
            4},
        MarkupCase{"NothingPastLastCell",
                   25,
                   79,
                   "X~YZW",
                   {{25, 79, 'X', kNorm}, {25, 80, 'Y', kHigh}},
                   2},
        MarkupCase{"SegmentEntirelyPastLastCell", 25, 80, "X~YZ", {{25, 80, 'X', kNorm}}, 1}),
    [](const ::testing::TestParamInfo<MarkupCase>& param) {
      return std::string(param.param.name);
    });

TEST_F(ScreenWriterTest, HelpLineExample) {
  const std::string line = "~NEWFOR.3xx~ files and all documentation files when finished.";
  ui::WriteMarked(ui::Cell{5, 4}, kHigh, kNorm, line);
  EXPECT_SCREEN("help_line");  // 59 visible characters: columns 4 to 62
}

// The inner pair must return to the attribute around it, not to the plain one: in the byte 2 span
// x is 1F, y is 74 inside the byte 1 pair, and z is 1F again. After the closing byte 2, w is back
// to 70.
TEST_F(ScreenWriterTest, SwitchedWrite) {
  // Byte 1 as an on/off pair (a hot letter), byte 2 nested inside, byte 3 keeps the attribute.
  ui::WriteSwitched(ui::Cell{2, 1}, 0x70, 0x74, 0x1F,
                    std::string("\x01O\x01k \x02x\x01y\x01z\x02w\x03v\x03"));
  EXPECT_SCREEN("switched_write");  // "Ok xyzwv" in 74 70 70 1F 74 1F 70 70
}

TEST_F(ScreenWriterTest, RevealEndsWithTheTextCentred) {
  ui::RevealText(ui::Cell{4, 10}, 0x4E, 10, "ABCDE");
  ui::RevealText(ui::Cell{6, 30}, 0x4E, 10, "Q");
  EXPECT_SCREEN("reveal");
}

// Part 0 sets the low four bits, the foreground, and part 1 the background. A result of 00h would
// be invisible and becomes 07h, whichever part was set; black on another background stands, so 0
// into the foreground of 1Fh gives 10h.
TEST(Recolour, Table) {
  struct {
    uint8_t colour, attr;
    int part;
    uint8_t result;
  } cases[] = {
      {0, 0x07, 0, 0x07},   // black on black becomes 07h
      {0, 0x00, 1, 0x07},   //
      {4, 0x1F, 1, 0x4F},   // background replaced
      {0, 0x1F, 0, 0x10},   // foreground replaced
      {14, 0x9F, 1, 0xEF},  // blink bit kept
      {15, 0x9F, 0, 0x9F},  // background includes the blink bit
      {15, 0x70, 0, 0x7F},  //
      {3, 0x1F, 2, 0x1F},   // other parts leave it
  };
  for (const auto& c : cases)
    EXPECT_EQ(ui::Recolour(c.colour, c.attr, c.part), c.result)
        << int(c.colour) << " " << int(c.attr) << " " << c.part;
}

// Scheme names must match exactly, capitals included. A name that is not found returns false and
// leaves the current scheme in force, here still the blue one.
TEST_F(ScreenWriterTest, SchemesByName) {
  EXPECT_EQ(ui::Colours(), ui::kLightGrayScheme);
  EXPECT_TRUE(ui::SelectScheme("BLUE"));
  EXPECT_EQ(ui::Colours(), ui::kBlueScheme);
  EXPECT_EQ(ui::Colours().NormalAttr, 0x1F);
  EXPECT_EQ(ui::Colours().ButtonAttr, 0x3F);
  EXPECT_FALSE(ui::SelectScheme("blue"));
  EXPECT_FALSE(ui::SelectScheme("PURPLE"));
  EXPECT_EQ(ui::Colours(), ui::kBlueScheme);
  EXPECT_EQ(ui::DisplayKind(), 6);
  // Looks a scheme up by name and reads it through the returned pointer, without going through
  // SelectScheme.
  EXPECT_EQ(ui::FindScheme("RED")->HighlightAttr, 0x47);
  EXPECT_EQ(ui::kGreenScheme.Byte(7), 0x28);
}

TEST(MonochromeDisplay, KeepsMonochromeScheme) {
  // Must be set before the screen and the writer start, so this test starts both itself.
  setenv("NO_COLOR", "1", 1);
  platform::StartScreen(platform::PresenterKind::Headless, 25);
  ui::StartScreenWriter();
  EXPECT_EQ(ui::DisplayKind(), 5);
  EXPECT_EQ(ui::Colours(), ui::kMonochromeScheme);
  // The call reports success because the name exists, yet the monochrome colours stay. A caller
  // cannot take true to mean that the colours changed.
  EXPECT_TRUE(ui::SelectScheme("BLUE"));
  EXPECT_EQ(ui::Colours(), ui::kMonochromeScheme);
  platform::SetCursorShape(0x0607);
  // On this display kind the colour shape 0607h reads as 0C0Dh; after the restart in colour the
  // same setting reads back unchanged.
  EXPECT_EQ(ui::GetCursorShape(), 0x0C0D);
  // Clearing the variable is not enough: the screen and the writer are started again so that later
  // tests in the process run in colour.
  unsetenv("NO_COLOR");
  platform::StartScreen(platform::PresenterKind::Headless, 25);
  ui::StartScreenWriter();
  EXPECT_EQ(ui::Colours(), ui::kLightGrayScheme);
  EXPECT_EQ(ui::GetCursorShape(), 0x0607);
}

// A save holds the cells, the cursor position, the text attribute and the cursor shape. Each is
// changed between save and restore, so one left out would fail its check. Restoring empties the
// record, and a second restore does nothing.
TEST_F(ScreenWriterTest, SaveAndRestoreScreen) {
  ui_test::Scribble();
  platform::SetCursorAbs(ui::Cell{7, 9});
  platform::SetTextAttr(0x2A);
  platform::SetCursorShape(0x0507);
  const std::vector<uint8_t> before = Snapshot();

  ui::ScreenSave save;
  ui::SaveScreen(save);
  EXPECT_FALSE(save.block.Empty());
  Cover();
  platform::SetCursorAbs(ui::Cell{1, 1});
  platform::SetTextAttr(0x07);
  platform::SetCursorShape(0x2000);
  ui::RestoreScreen(save);

  EXPECT_TRUE(save.block.Empty());
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(platform::GetCursorAbs(), (ui::Cell{7, 9}));
  EXPECT_EQ(platform::TextAttr(), 0x2A);
  EXPECT_EQ(platform::GetCursorShape(), 0x0507);

  ui::WriteAt(ui::Cell{1, 1}, 0x4F, "changed");
  const std::vector<uint8_t> changed = Snapshot();
  ui::RestoreScreen(save);  // empty record: nothing happens
  EXPECT_EQ(Snapshot(), changed);
}

TEST_F(ScreenWriterTest, SaveAndRestoreRectAndRow) {
  ui_test::Scribble();
  const std::vector<uint8_t> before = Snapshot();
  ui::CellBlock block;
  ui::SaveRect(ui::Rect::Spanning(ui::Cell{20, 70}, ui::Cell{25, 80}), true, block);
  // Columns 70 to 80 are 11 cells and rows 20 to 25 are 6 rows, at two bytes a cell: 132 bytes. A
  // row takes 22 bytes, so the second one starts at index 22.
  ASSERT_EQ(block.Size(), size_t(11 * 6 * 2));
  EXPECT_EQ(block.Data()[0], Ch(20, 70));
  EXPECT_EQ(block.Data()[22], Ch(21, 70));  // the next row follows directly
  uint8_t row[ui::kRowBytes];
  ui::SaveRow(3, row);
  Cover();
  // With false the block keeps its cells and can be restored again; the last call passes true,
  // which empties it.
  ui::RestoreRect(ui::Rect::Spanning(ui::Cell{20, 70}, ui::Cell{25, 80}), false, block);
  EXPECT_FALSE(block.Empty());
  ui::RestoreRow(3, row);
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      // Row 3 came back from the row buffer and the lower right corner from the block. Elsewhere
      // the '#' of Cover must still stand, which shows that neither restore wrote outside its
      // area.
      bool kept = (r == 3) || (r >= 20 && c >= 70);
      size_t i = size_t((r - 1) * 80 + c - 1) * 2;
      if (kept) {
        EXPECT_EQ(Ch(r, c), before[i]);
        EXPECT_EQ(At(r, c), before[i + 1]);
      } else {
        EXPECT_EQ(Ch(r, c), '#');
      }
    }
  ui::RestoreRect(ui::Rect::Spanning(ui::Cell{20, 70}, ui::Cell{25, 80}), true, block);
  EXPECT_TRUE(block.Empty());
}

TEST_F(ScreenWriterTest, WaitTakesItsTimeUnlessSwitchedOff) {
  ui::SetDelaysEnabled(true);
  uint64_t start = platform::MonotonicMs();
  ui::Wait(30);
  // Allows one millisecond less than asked. The limit for the switched-off wait is loose enough
  // for a slow machine and still far below the 5000 asked for.
  EXPECT_GE(platform::MonotonicMs() - start, 29u);
  ui::SetDelaysEnabled(false);
  start = platform::MonotonicMs();
  ui::Wait(5000);
  EXPECT_LT(platform::MonotonicMs() - start, 1000u);
}

// A failed save leaves its block empty and puts a notice on the screen instead of stopping the
// program. Restoring from such an empty block must do nothing, so a caller may restore without
// asking whether the save worked.
TEST_F(ScreenWriterTest, OutOfMemoryNotice) {
  ui_test::Scribble();
  platform::SetTextAttr(0x4E);
  ui::SimulateOutOfMemory(true);
  ui::ScreenSave save;
  ui::SaveScreen(save);
  EXPECT_TRUE(save.block.Empty());
  EXPECT_SCREEN("out_of_memory_notice");  // on the last row, in the text attribute

  ui::CellBlock block;
  ui::SaveRect(ui::Rect::Spanning(ui::Cell{1, 1}, ui::Cell{2, 10}), true, block);
  EXPECT_TRUE(block.Empty());
  // Taken after both failed saves, so it includes the notice, and the restores must leave that in
  // place too.
  const std::vector<uint8_t> now = Snapshot();
  ui::RestoreScreen(save);
  ui::RestoreRect(ui::Rect::Spanning(ui::Cell{1, 1}, ui::Cell{2, 10}), true, block);
  EXPECT_EQ(Snapshot(), now);
}

}  // namespace
