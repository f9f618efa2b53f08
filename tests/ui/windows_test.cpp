/*
 * Checks the text-mode window layer on a headless screen by drawing with it and reading video
 * memory back. Tests open boxes from numeric style codes, then compare single cells, whole-screen
 * snapshots, named reference screens or the records on the window stack. Save-under tests take a
 * snapshot before opening and expect identical bytes after closing, so order matters: pattern,
 * snapshot, open, close, compare. The window stack and the animation observer are shared by the
 * whole process; the fixture therefore resets both around each test, and boxes reported by the
 * observer collect in one list that is emptied beforehand.
 */
#include "ui/windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/screen.h"
#include "tests/common/screen_text.h"
#include "ui/screen_writer.h"
#include "ui_fixture.h"

namespace {

using ui_test::At;
using ui_test::Ch;
using ui_test::Codes;
using ui_test::Snapshot;

// Adds a clean window stack and a recording animation observer to the headless screen of the base
// fixture.
class WindowsTest : public ui_test::UiTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because it starts the screen and switches delays off; the window
    // calls below work on that screen.
    UiTest::SetUp();
    ui::ResetWindows(0x07, false);
    ui::SetAnimationObserver(&Record);
    boxes().clear();
  }
  void TearDown() override {
    // The observer is removed before the reset, so nothing the reset might draw reaches the list.
    ui::SetAnimationObserver(nullptr);
    ui::ResetWindows(0x07, false);
    UiTest::TearDown();
  }
  // The list is a function-local static because Record has no fixture object to store into. It
  // outlives a single test, hence the clear() in SetUp.
  static std::vector<ui::Rect>& boxes() {
    static std::vector<ui::Rect> drawn;
    return drawn;
  }
  // Static, so that its address can be handed over as a plain function pointer.
  static void Record(const ui::Rect& box) { boxes().push_back(box); }
};

// --- save-under --------------------------------------------------------------

struct WindowCase {
  const char* name;
  // Position and size are in 1-based screen cells; style, shadow and effect are the numeric codes
  // that get cast to the ui enums. The dialog branch does not read style.
  int top, left, height, width, style, shadow, effect;
  bool dialog;
};

// A case is shown by its name: in test names and in failure messages.
void PrintTo(const WindowCase& c, std::ostream* os) {
  *os << c.name;
}

// Combines the window fixture with one WindowCase per run, so each case starts from a freshly
// reset stack.
class SaveUnderTest : public WindowsTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(SaveUnderTest, CloseRestoresTheScreen) {
  const WindowCase& c = GetParam();
  ui_test::Scribble();
  // A recognisable cursor position away from the corner; closing must bring it back along with the
  // cells.
  platform::MoveCursorInWindow(ui::Cell{9, 17});
  const std::vector<uint8_t> before = Snapshot();
  if (c.dialog)
    ASSERT_TRUE(ui::OpenDialog(
        ui::Rect{ui::Cell{c.top, c.left}, ui::Size{c.height, c.width}},
        {.attr = 0x1F, .shadow = ui::Shadow(c.shadow), .effect = ui::Effect(c.effect)}));
  else
    ASSERT_TRUE(ui::OpenWindow(ui::Rect{ui::Cell{c.top, c.left}, ui::Size{c.height, c.width}},
                               Codes(0x1F, 0x1E, c.style, c.shadow, c.effect)));
  // Guards the later comparison: a window that drew nothing would also leave the screen equal to
  // the first snapshot.
  EXPECT_NE(Snapshot(), before);
  // Read while the window is still open, since its record is the source of the rectangle. The
  // saved area must stay on the screen even if the box does not: OffTheRightEdge asks for columns
  // 70 to 99 and rows 20 to 29, yet the limits remain 80 and 25.
  const ui::Rect saved = ui::SaveUnderRect(ui::TopWindow());
  EXPECT_GE(saved.Left(), 1);
  EXPECT_GE(saved.Top(), 1);
  EXPECT_LE(saved.Right(), 80);
  EXPECT_LE(saved.Bottom(), 25);
  ui::CloseWindow();
  EXPECT_EQ(ui::WindowCount(), 0);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(platform::CursorInWindow(), (ui::Cell{9, 17}));
  // With no window left, the active text window is the whole screen again.
  EXPECT_EQ(platform::GetWindow(), ui::Rect::Spanning(ui::Cell{1, 1}, ui::Cell{25, 80}));
}

// The cases concentrate on edges where a shadow or box meets the screen border.
// RightShadowAtScreenEdge, for instance, covers columns 60 to 80 (60 + 21 - 1) and rows 18 to 25,
// which leaves no cell for a shadow on either side.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveUnderTest,
    ::testing::Values(WindowCase{"Plain", 5, 10, 6, 30, 0, 0, 21, false},
                      WindowCase{"FramedRightShadow", 5, 10, 6, 30, 4, 12, 20, false},
                      WindowCase{"LeftShadowAtColumn1", 5, 1, 6, 30, 3, 13, 20, false},
                      WindowCase{"LeftShadowAtColumn2", 5, 2, 6, 30, 3, 13, 21, false},
                      WindowCase{"RightShadowAtScreenEdge", 18, 60, 8, 21, 3, 12, 20, false},
                      WindowCase{"OffTheRightEdge", 20, 70, 10, 30, 3, 12, 20, false},
                      WindowCase{"Dialog", 5, 10, 10, 40, 0, 12, 20, true},
                      WindowCase{"FullScreenDialog", 1, 1, 25, 80, 0, 0, 20, true},
                      WindowCase{"DialogLeftShadow", 3, 3, 8, 20, 0, 13, 21, true}),
    [](const ::testing::TestParamInfo<WindowCase>& param) {
      // GoogleTest accepts only letters, digits and underscores here and needs unique names, so a
      // new case must have a name of that kind.
      return std::string(param.param.name);
    });

TEST_F(WindowsTest, NestedWindowsCloseInReverseOrder) {
  ui_test::Scribble();
  const std::vector<uint8_t> empty = Snapshot();
  ASSERT_TRUE(
      ui::OpenWindow(ui::Rect{ui::Cell{3, 5}, ui::Size{15, 60}}, Codes(0x1F, 0x1E, 4, 12, 20)));
  // Moves the cursor inside the first window, so that closing the two above it has a position to
  // return to. Snapshot holds no cursor, which is why the position is checked separately below.
  platform::MoveCursorInWindow(ui::Cell{3, 4});
  const std::vector<uint8_t> one = Snapshot();
  ASSERT_TRUE(ui::OpenBevelled(ui::Rect{ui::Cell{6, 20}, ui::Size{5, 30}},
                               Codes(0x3F, 0x3F, 3, 13, 20, 8)));
  ASSERT_TRUE(ui::StatusBox(ui::Cell{8, 30}, {0x4F, 0x4F, 0x4E}, "Busy"));
  EXPECT_EQ(ui::WindowCount(), 3);
  // Takes the status box off; the CloseWindow after it removes the bevelled box, leaving the first
  // window on top.
  ui::CloseWindowPlain();
  ui::CloseWindow();
  EXPECT_EQ(Snapshot(), one);
  EXPECT_EQ(platform::CursorInWindow(), (ui::Cell{3, 4}));  // back inside the first window
  ui::CloseAll();
  EXPECT_EQ(Snapshot(), empty);
  ui::CloseWindow();  // none open: nothing happens
  EXPECT_EQ(Snapshot(), empty);
  EXPECT_EQ(ui::WindowCount(), 0);
}

// --- shadows -----------------------------------------------------------------

// Columns of one row that carry the shadow attribute.
std::vector<int> ShadowColumns(int row) {
  // Columns are collected in ascending order, so the result can be compared directly with a Range.
  std::vector<int> cols;
  for (int col = 1; col <= 80; ++col)
    if (At(row, col) == ui::kShadowAttr) cols.push_back(col);
  return cols;
}

// Both ends are included; first greater than last gives an empty list.
std::vector<int> Range(int first, int last) {
  std::vector<int> cols;
  for (int col = first; col <= last; ++col)
    cols.push_back(col);
  return cols;
}

// A left shadow is two columns wide where there is room and shrinks near the border: a box at
// column 4 has columns 2 and 3, at column 3 just column 2, at column 2 just column 1, and at
// column 1 none.
TEST_F(WindowsTest, LeftShadowWidthByColumn) {
  struct {
    int left;
    std::vector<int> side;
  } cases[] = {{1, {}}, {2, {1}}, {3, {2}}, {4, {2, 3}}, {10, {8, 9}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    ASSERT_TRUE(ui::OpenWindow(ui::Rect{ui::Cell{5, c.left}, ui::Size{4, 20}},
                               Codes(0x1F, 0x1F, 3, 13, 21)));
    // The box covers rows 5 to 8. Its side shadow starts one row lower, so row 5 must have none,
    // and row 9 holds the part below the box.
    for (int row = 6; row <= 8; ++row)
      EXPECT_EQ(ShadowColumns(row), c.side);
    // Without a side shadow the bottom row begins under the box itself. For left = 10 it runs from
    // 8 to 28, one column short of the right edge at 29; for left = 1 it runs from 1 to 19.
    const int first = c.side.empty() ? c.left : c.side.front();
    EXPECT_EQ(ShadowColumns(9), Range(first, c.left + 20 - 2));
    EXPECT_TRUE(ShadowColumns(5).empty());
    EXPECT_GE(ui::SaveUnderRect(ui::TopWindow()).Left(), 1);
    // Closing puts the old cells back, so the next case does not count this one's shadow.
    ui::CloseWindow();
  }
}

// The mirror image of the left shadow: two columns up to right edge 77, one at 78 and 79, none at
// 80. At 78 the single column is 79, and column 80 stays free.
TEST_F(WindowsTest, RightShadowWidthByColumn) {
  struct {
    int right;  // right edge column of the box
    std::vector<int> side;
  } cases[] = {{40, {41, 42}}, {77, {78, 79}}, {78, {79}}, {79, {80}}, {80, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.right);
    const int width = 20, left = c.right - width + 1;
    ASSERT_TRUE(ui::OpenWindow(ui::Rect{ui::Cell{5, left}, ui::Size{4, width}},
                               Codes(0x1F, 0x1F, 3, 12, 21)));
    for (int row = 6; row <= 8; ++row)
      EXPECT_EQ(ShadowColumns(row), c.side);
    // A box ending at column 80 has no side shadow, but its bottom shadow still reaches the edge.
    // For right = 40 the box starts at 21 and the bottom row is 23 to 42; for right = 80 it is 63
    // to 80.
    const int last = c.side.empty() ? 80 : c.side.back();
    EXPECT_EQ(ShadowColumns(9), Range(left + 2, last));
    ui::CloseWindow();
  }
}

TEST_F(WindowsTest, ShadowOverShadowTurnsLight) {
  // The cell below the shadow row already has the shadow attribute.
  ui::ColourRect(ui::Rect::Spanning(ui::Cell{10, 5}, ui::Cell{10, 5}), 0x08);
  // The box covers rows 5 to 8 and columns 5 to 14, so its shadow lies on row 9 and in columns 15
  // and 16. The one cell coloured at row 10, column 5 turns the bottom part and the side part
  // light alike.
  ui::DrawShadow(ui::Rect{ui::Cell{5, 5}, ui::Size{4, 10}}, 0x08, ui::Shadow(12));
  EXPECT_EQ(At(9, 7), 0x07);
  EXPECT_EQ(At(6, 15), 0x07);
  ui::DrawShadow(ui::Rect{ui::Cell{5, 30}, ui::Size{4, 10}}, 0x08,
                 ui::Shadow(7));  // no such type: nothing
  // The earlier shadow on this row was drawn in 0x07, which ShadowColumns does not count, so a hit
  // here could come only from the unknown type.
  EXPECT_TRUE(ShadowColumns(9).empty());
}

// --- dialogs and bevels ---------------------------------------------------------

TEST_F(WindowsTest, FullScreenDialogLimits) {
  ASSERT_TRUE(ui::OpenDialog(
      ui::Rect{ui::Cell{1, 1}, ui::Size{25, 80}},
      {.outerHeight = 25, .attr = 0x78, .shadow = ui::Shadow(0), .effect = ui::Effect(21)}));
  const ui::WindowRecord& r = ui::TopWindow();
  // The record describes the inner box, which sits one row and two columns inside the outer one:
  // 25 - 2 = 23 rows and 80 - 4 = 76 columns, starting at row 2, column 3.
  EXPECT_EQ(r.top, 2);
  EXPECT_EQ(r.left, 3);
  EXPECT_EQ(r.height, 23);
  EXPECT_EQ(r.width, 76);
  EXPECT_EQ(r.outerHeight, 25);
  EXPECT_EQ(r.frameStyle, ui::StyleCode(ui::FrameStyle::Dialog));
  // Outer box over the whole screen, raised: bright top row (but its last cell) and left
  // column.  Inner box rows 2-24, columns 3-78, sunken: bright bottom row from its second cell
  // and right column.
  EXPECT_SCREEN("full_screen_dialog");
  // The text window lies one cell inside the inner box of rows 2 to 24 and columns 3 to 78.
  EXPECT_EQ(platform::GetWindow(), ui::Rect::Spanning(ui::Cell{3, 4}, ui::Cell{23, 77}));
  EXPECT_EQ(ui::SaveUnderRect(r), (ui::Rect::Spanning(ui::Cell{1, 1}, ui::Cell{25, 80})));
}

TEST_F(WindowsTest, DialogTallerThanTheScreenShrinks) {
  ASSERT_TRUE(ui::OpenDialog(ui::Rect{ui::Cell{1, 10}, ui::Size{40, 30}},
                             {.attr = 0x1F, .shadow = ui::Shadow(0), .effect = ui::Effect(21)}));
  EXPECT_EQ(ui::TopWindow().height, 23);
  EXPECT_EQ(ui::TopWindow().outerHeight, 25);
  ui::CloseWindow();
  // Further down, the outer box loses rows first, then the inner one.
  ASSERT_TRUE(ui::OpenDialog(ui::Rect{ui::Cell{5, 10}, ui::Size{40, 30}},
                             {.attr = 0x1F, .shadow = ui::Shadow(0), .effect = ui::Effect(21)}));
  // The outer box starts one row above the requested row 5, so rows 4 to 25 give 22; the inner box
  // keeps rows 5 to 24, which is 20.
  EXPECT_EQ(ui::TopWindow().outerHeight, 22);
  EXPECT_EQ(ui::TopWindow().height, 20);
  EXPECT_EQ(Ch(25, 8), 0xC0);  // outer box ends on the last row
}

TEST_F(WindowsTest, BevelledStyleOutsideRangeIsSingle) {
  ASSERT_TRUE(
      ui::OpenBevelled(ui::Rect{ui::Cell{5, 10}, ui::Size{4, 20}}, Codes(0x1F, 0x1F, 9, 0, 21, 8)));
  // Frame code 9 is replaced by 3 in the record itself, not just in the drawing.
  EXPECT_EQ(ui::TopWindow().frameStyle, 3);
  // A single frame, black on the box's background; sunken: bright bottom row and right column.
  EXPECT_SCREEN("bevelled_sunken_single");
  EXPECT_EQ(platform::GetWindow(), ui::Rect::Spanning(ui::Cell{6, 11}, ui::Cell{7, 28}));
  ui::CloseWindow();
  ASSERT_TRUE(
      ui::OpenBevelled(ui::Rect{ui::Cell{5, 10}, ui::Size{4, 20}}, Codes(0x1F, 0x1F, 4, 0, 21, 7)));
  EXPECT_SCREEN("bevelled_raised_double");  // bright top row but its last cell, left column
}

// --- animation ----------------------------------------------------------------

TEST_F(WindowsTest, ExplodeAndImplodeGeometry) {
  ui_test::Scribble();
  const std::vector<uint8_t> before = Snapshot();
  ASSERT_TRUE(
      ui::OpenWindow(ui::Rect{ui::Cell{5, 10}, ui::Size{6, 30}}, Codes(0x1F, 0x1E, 3, 0, 20)));
  // Step 4 columns a side, one row a side.
  const std::vector<ui::Rect> opening = {
      {{7, 21}, {2, 8}}, {{6, 17}, {4, 16}}, {{5, 13}, {6, 24}}, {{5, 10}, {6, 30}}};
  // Rectangles are {row, column}, {height, width}. The left column goes 21, 17, 13 and then 10
  // rather than 9, because the last step stops at the final box; the height grows 2, 4, 6 and
  // stays there.
  EXPECT_EQ(boxes(), opening);
  // Emptied so that the closing steps are compared on their own.
  boxes().clear();
  ui::CloseWindow();
  // Closing starts one step inside the full box, which is not reported again. The left column goes
  // 14, 18 and then 21 rather than 22, ending on the same smallest box that opening began with.
  const std::vector<ui::Rect> closing = {{{6, 14}, {4, 22}}, {{7, 18}, {2, 14}}, {{7, 21}, {2, 8}}};
  EXPECT_EQ(boxes(), closing);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(WindowsTest, ThinBoxesDrawNothing) {
  ui_test::Scribble();
  const std::vector<uint8_t> before = Snapshot();
  for (auto [height, width] : {std::pair{1, 20}, std::pair{6, 1}}) {
    boxes().clear();
    ASSERT_TRUE(ui::OpenWindow(ui::Rect{ui::Cell{5, 10}, ui::Size{height, width}},
                               Codes(0x1F, 0x1E, 3, 0, 20)));
    // The animation still reports its boxes, so the unchanged screen shows that drawing skipped
    // them, not that the effect never ran.
    EXPECT_FALSE(boxes().empty());
    EXPECT_EQ(Snapshot(), before);
    ui::CloseWindow();
    EXPECT_EQ(Snapshot(), before);
  }
  ui::DrawBox(ui::Rect{ui::Cell{3, 3}, ui::Size{1, 10}}, 0x1F, 0x1F, ui::FrameStyle(3));
  ui::DrawBevelBox(ui::Rect{ui::Cell{3, 3}, ui::Size{5, 1}}, 0x1F, ui::FrameStyle(3),
                   ui::Effect::None, ui::Bevel::Raised);
  EXPECT_EQ(Snapshot(), before);
}

// --- status boxes and titles --------------------------------------------------------

TEST_F(WindowsTest, StatusBoxEndsBlinking) {
  // The text in the status colour with the blink bit, the box's shadow to the right and below.
  ASSERT_TRUE(ui::StatusBox(ui::Cell{10, 20}, {0x1F, 0x1E, 0x4E}, "Working"));
  EXPECT_SCREEN("status_box");
  ui::CloseWindowPlain();

  platform::SetBlink(false);
  ASSERT_TRUE(ui::CentredStatusBox({0x1F, 0x1E, 0x4E}, "Looking"));
  EXPECT_EQ(ui::TopWindow().top, 10);
  EXPECT_EQ(ui::TopWindow().left, 37);  // (80 - 7 + 1) div 2
  EXPECT_SCREEN("centred_status_box_without_blink");
  // Blinking is a platform setting outside the window stack, so resetting the windows is not
  // relied on to turn it back on.
  platform::SetBlink(true);
}

TEST_F(WindowsTest, TitlePlacement) {
  ASSERT_TRUE(
      ui::OpenWindow(ui::Rect{ui::Cell{5, 10}, ui::Size{8, 40}}, Codes(0x1F, 0x1E, 3, 0, 21)));
  // The box covers rows 5 to 12 and columns 10 to 49, and the title is 7 characters long. Left
  // alignment skips two columns; centring splits the 33 spare columns into 17 before and 16 after,
  // hence column 27. A nudge moves the title one row outside the box.
  struct {
    ui::Edge edge;
    ui::Align alignment;
    ui::Nudge nudge;
    int row, col;
  } cases[] = {
      {ui::Edge::Top, ui::Align::Left, ui::Nudge::None, 5, 12},
      {ui::Edge::Top, ui::Align::Right, ui::Nudge::None, 5, 40},
      {ui::Edge::Top, ui::Align::Centre, ui::Nudge::None, 5, 27},
      {ui::Edge::Bottom, ui::Align::Left, ui::Nudge::None, 12, 12},
      {ui::Edge::Top, ui::Align::Left, ui::Nudge::Up, 4, 12},
      {ui::Edge::Bottom, ui::Align::Left, ui::Nudge::Down, 13, 12},
  };
  // Titles pile up on the same window, but the six positions differ, so an earlier title cannot
  // satisfy a later case.
  for (const auto& c : cases) {
    ui::WindowTitleAt(c.edge, c.alignment, c.nudge, 0x4F, " Title ");
    // Columns count from 1 and string positions from 0.
    EXPECT_EQ(platform::RowText(c.row).substr(size_t(c.col - 1), 7), " Title ")
        << int(c.edge) << " " << int(c.alignment) << " " << int(c.nudge);
    EXPECT_EQ(At(c.row, c.col), 0x4F);
  }
  ui::CloseWindow();
  ASSERT_TRUE(ui::OpenWindow(ui::Rect{ui::Cell{5, 10}, ui::Size{8, 40}},
                             Codes(0x1F, 0x1E, 0, 0, 21)));  // no frame: no margin
  ui::WindowTitle(ui::Edge::Top, ui::Align::Left, 0x4F, "T");
  EXPECT_EQ(Ch(5, 10), 'T');
}

// --- the stack's limit ------------------------------------------------------------

TEST_F(WindowsTest, ThirtyFirstWindowRefused) {
  // Each window starts one column further right than the one before, which lets the last check
  // recognise the next window down by its left edge.
  for (int i = 0; i < ui::kMaxWindows; ++i)
    ASSERT_TRUE(ui::OpenWindow(ui::Rect{ui::Cell{2 + i % 10, 2 + i}, ui::Size{5, 20}},
                               Codes(uint8_t(0x10 + i % 7), 0x1E, 3, 12, 21)));
  const std::vector<uint8_t> before = Snapshot();
  // A copy, so the comparison after the refused calls does not read the same record twice.
  const ui::WindowRecord top = ui::TopWindow();
  // The counter is compared with this starting value because only the increase belongs to this
  // test.
  const int refused = ui::RefusedOpenCount();

  testing::internal::CaptureStderr();
  EXPECT_FALSE(
      ui::OpenWindow(ui::Rect{ui::Cell{1, 1}, ui::Size{5, 5}}, Codes(0x4F, 0x4F, 3, 12, 21)));
  EXPECT_FALSE(
      ui::OpenBevelled(ui::Rect{ui::Cell{1, 1}, ui::Size{5, 5}}, Codes(0x4F, 0x4F, 3, 12, 20, 7)));
  EXPECT_FALSE(ui::StatusBox(ui::Cell{1, 1}, {0x4F, 0x4F, 0x4F}, "x"));
  EXPECT_FALSE(ui::OpenDialog(ui::Rect{ui::Cell{3, 3}, ui::Size{5, 5}},
                              {.attr = 0x4F, .shadow = ui::Shadow(12), .effect = ui::Effect(21)}));
  const std::string notices = testing::internal::GetCapturedStderr();
  EXPECT_EQ(notices.substr(0, 20), "\a\aToo Many Windows!\n");
  // One notice is two bells, 17 characters of text and a newline, 20 bytes in all; the four
  // refused calls must each write exactly one.
  EXPECT_EQ(notices.size(), 4u * 20);
  EXPECT_EQ(ui::RefusedOpenCount(), refused + 4);

  EXPECT_EQ(ui::WindowCount(), ui::kMaxWindows);
  // Refusal has to come before any drawing, including the opening effect requested for the
  // bevelled box.
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(ui::TopWindow().left, top.left);
  ui::CloseWindow();  // closes the window that was on top
  EXPECT_EQ(ui::WindowCount(), ui::kMaxWindows - 1);
  EXPECT_EQ(ui::TopWindow().left, top.left - 1);
}

TEST_F(WindowsTest, WindowWithoutMemoryIsDrawnButRestoresNothing) {
  // The base fixture's TearDown switches this off again, even when an assertion ends the test
  // early.
  ui::SimulateOutOfMemory(true);
  platform::SetTextAttr(0x07);
  ASSERT_TRUE(
      ui::OpenWindow(ui::Rect{ui::Cell{5, 10}, ui::Size{6, 30}}, Codes(0x1F, 0x1E, 3, 12, 21)));
  EXPECT_SCREEN("window_without_memory");  // the notice on the last row
  // Taken after opening, because with nothing saved the drawn window is what must remain on the
  // screen. Closing still removes the record from the stack.
  const std::vector<uint8_t> drawn = Snapshot();
  ui::CloseWindow();
  EXPECT_EQ(ui::WindowCount(), 0);
  EXPECT_EQ(Snapshot(), drawn);
}

TEST_F(WindowsTest, RectanglesAreClipped) {
  // Just rows 24 to 25 and columns 75 to 80 exist of this rectangle. Rows follow each other in
  // video memory, so an unclipped column 81 would land at the start of the next row.
  ui::FillRect(ui::Rect::Spanning(ui::Cell{24, 75}, ui::Cell{30, 90}), 0x2F, '*');
  EXPECT_EQ(platform::GetCursorAbs(), (ui::Cell{1, 1}));
  // Row 0 and column 0 lie off the screen, which leaves the cells at row 1, columns 1 and 2.
  ui::ColourRect(ui::Rect::Spanning(ui::Cell{0, 0}, ui::Cell{1, 2}), 0x5E);
  EXPECT_SCREEN("clipped_rectangles");  // the corners filled, nothing wrapped round
}

TEST_F(WindowsTest, ResetWithClear) {
  // Gives the clear something to remove: the cell checked below, row 12, column 40, has index 919
  // and so starts as 'j' with attribute 0x12.
  ui_test::Scribble();
  ui::ResetWindows(0x1E, true);
  EXPECT_EQ(platform::TextAttr(), 0x1E);
  EXPECT_EQ(Ch(12, 40), ' ');
  EXPECT_EQ(At(12, 40), 0x1E);
  // Record 0 stands for the screen itself and can be read with no window open.
  const ui::WindowRecord& screen = ui::WindowAt(0);
  EXPECT_EQ(screen.height, 25);
  EXPECT_EQ(screen.width, 80);
  EXPECT_EQ(screen.shadowType, 11);
  EXPECT_EQ(screen.effect, 21);
}

}  // namespace
