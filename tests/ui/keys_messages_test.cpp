/*
 * Checks the key functions, the sounds, the message box, the button and the gauge, and then the
 * file queries. A test feeds scripted key bytes, calls the function and compares its result with
 * the screen cells or the speaker divisor it leaves. A message box is normally gone once it
 * returns, so those tests install a key reader that copies the screen when the box asks for its
 * key. The file queries run on a temporary directory mapped as drive C. Key reader, blink mode and
 * drive mapping outlast a test, so the code that changes them puts them back.
 */
#include "ui/keys_messages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/sound.h"
#include "support/file_queries.h"
#include "support/timers.h"
#include "tests/common/screen_text.h"
#include "ui/screen_writer.h"
#include "ui/windows.h"
#include "ui_fixture.h"

namespace {

using ui_test::At;
using ui_test::Ch;
using ui_test::Snapshot;

class KeysMessagesTest : public ui_test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ui::ResetWindows(0x07, false);
    ui::StartKeyboard();
  }
  // The reader slot outlives the test object, so a reader left in it would answer the next test's
  // keys.
  void TearDown() override {
    ui::SetKeyReader(nullptr);
    UiTest::TearDown();
  }
};

// A question for 27 with 'A' at the head answers false and leaves 'A' in the queue, so a caller
// can poll for one key without losing another. A match takes the key, which is why the second
// question for 'A' fails.
TEST_F(KeysMessagesTest, KeyWaitingOnlyTakesTheAskedKey) {
  platform::PushScriptedKeys("A");
  EXPECT_FALSE(ui::KeyWaiting(27));
  EXPECT_FALSE(ui::KeyWaiting(27));
  uint8_t next = 0;
  ASSERT_TRUE(platform::PeekKey(next));
  EXPECT_EQ(next, 'A');
  EXPECT_TRUE(ui::KeyWaiting('A'));
  EXPECT_FALSE(ui::KeyWaiting('A'));  // nothing waiting now
  platform::PushScriptedKeys("\x1B");
  EXPECT_TRUE(ui::KeyWaiting(27));
}

TEST_F(KeysMessagesTest, KeyReaderSlot) {
  platform::PushScriptedKeys(std::string("x\xD0"));
  EXPECT_EQ(ui::KeyReader(), 'x');
  EXPECT_EQ(ui::ReadKeyCode(), 208);
  // The slot holds a plain function pointer, so a lambda fits as long as it captures nothing; null
  // selects ReadKeyCode again.
  ui::SetKeyReader([]() -> uint8_t { return 42; });
  EXPECT_EQ(ui::KeyReader(), 42);
  ui::SetKeyReader(nullptr);
  EXPECT_EQ(ui::GetKeyReader(), &ui::ReadKeyCode);
  platform::PushScriptedKeys("q");
  ui::FlushKeyboard();
  uint8_t next = 0;
  EXPECT_FALSE(platform::PeekKey(next));
}

// Silence leaves the divisor as it was, so it still tells which tone came last: 1193181 / 400 is
// 2982 after Beep and 1193181 / 1150 is 1037 after Chirp, both cut to whole numbers.
TEST_F(KeysMessagesTest, SoundsEndSilent) {
  ui::Beep();
  EXPECT_FALSE(platform::SpeakerSounding());
  EXPECT_EQ(support::SpeakerDivisor(), 1193181 / 400);
  ui::Chirp();
  EXPECT_FALSE(platform::SpeakerSounding());
  EXPECT_EQ(support::SpeakerDivisor(), 1193181 / 1150);
}

// --- message box ------------------------------------------------------------------

// The screen as the key reader saw it, while the box waited for its key.
std::vector<uint8_t>& SeenByReader() {
  // A key reader is a plain function without state of its own, so it hands the screen to the test
  // through this static; each call overwrites the copy before it.
  static std::vector<uint8_t> seen;
  return seen;
}

// The same as the checked-in screens hold it.
std::string& DumpSeenByReader() {
  static std::string seen;
  return seen;
}

// Runs inside MessageBox, with the box drawn and not yet taken away. The 'x' is what MessageBox
// then returns.
uint8_t SnapshotAndPressX() {
  SeenByReader() = Snapshot();
  DumpSeenByReader() = quibtest::ScreenText(quibtest::ScreenParts::kCharactersAndAttributes);
  return 'x';
}

// Rows and columns count from 1, and a cell is two bytes: part 0 the character, part 1 the
// attribute. Row 5, column 40 begins at (4 * 80 + 39) * 2 = 718.
uint8_t CellAt(const std::vector<uint8_t>& screen, int row, int col, int part) {
  return screen[size_t((row - 1) * 80 + col - 1) * 2 + size_t(part)];
}

TEST_F(KeysMessagesTest, MessageBoxShowsWaitsAndRestores) {
  // On a blank screen a cell that was not put back could pass unnoticed; over scribbled cells it
  // differs.
  ui_test::Scribble();
  platform::SetCursorShape(0x0607);
  const std::vector<uint8_t> before = Snapshot();
  ui::SetKeyReader(&SnapshotAndPressX);
  EXPECT_EQ(ui::MessageBox(ui::Cell{12, 30}, 0x4E, "Disk ~full~"), 'x');
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(platform::GetCursorShape(), 0x0607);

  // Box of 9 visible characters + 4: columns 30 to 42, rows 12 to 14, over the scribbled
  // screen; raised: bright top row and left column.  The plain text blinks, the marked text
  // stands still.
  EXPECT_SCREEN_TEXT("message_box", DumpSeenByReader());
}

// The start column is the smaller of the asked column and 76 - length, but not below 0. At column
// 40, length 36 still fits, length 37 gives 39 and length 60 gives 16; length 78 would give -2 and
// stops at 0. The closing 'E' lets the test find the end of the text as well as its start.
TEST_F(KeysMessagesTest, MessageBoxMovesLeft) {
  ui::SetKeyReader(&SnapshotAndPressX);
  struct {
    int length, col, startCol;
  } cases[] = {
      {10, 40, 40}, {36, 40, 40}, {37, 40, 39}, {60, 40, 16},
      {76, 40, 0},  {78, 40, 0}};  // longer texts stop at column 0: their start stays visible
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text(size_t(c.length), 'M');
    text.back() = 'E';
    ui::MessageBox(ui::Cell{5, c.col}, 0x1F, text);
    const std::vector<uint8_t>& seen = SeenByReader();
    EXPECT_EQ(CellAt(seen, 6, c.startCol + 2, 0), 'M');
    EXPECT_EQ(CellAt(seen, 6, c.startCol + 1 + c.length, 0), 'E');
    if (c.length <= 76) {
      EXPECT_LE(c.length + c.startCol + 2, 78);
    }
    // With start column 0 the left edge lies off the screen, and CellAt(seen, 5, 0, 0) would land
    // on row 4, column 80. That is the cell checked last, where a box drawn without clipping would
    // leave its edge.
    if (c.startCol >= 1) {
      EXPECT_EQ(CellAt(seen, 5, c.startCol, 0), 0xDA);
      EXPECT_EQ(CellAt(seen, 5, c.startCol - 1, 0), ' ');
    }
    EXPECT_EQ(CellAt(seen, 4, 80, 0), ' ');  // nothing ran into the row above
  }
}

TEST_F(KeysMessagesTest, MessageBoxWithoutMemoryLeavesTheRaisedBox) {
  platform::SetBlink(false);
  ui::SimulateOutOfMemory(true);
  platform::PushScriptedKeys("\r");
  EXPECT_EQ(ui::MessageBox(ui::Cell{10, 20}, 0x4E, "Nope"), 13);
  // The notice on the last row; the box raised again after the press, its text without the
  // blink bit as blink mode is off.
  EXPECT_SCREEN("message_box_without_memory");
  platform::SetBlink(true);
}

TEST_F(KeysMessagesTest, ShadowButton) {
  // The marked letter in its own colour, the half-block shadow to the right and below.
  ui::ShadowButton(ui::Cell{10, 20}, {0x70, 0x7E, 0x4F}, std::string("\x01O\x01K"));
  EXPECT_SCREEN("shadow_button");
}

// --- gauge -------------------------------------------------------------------------

TEST_F(KeysMessagesTest, GaugePercentAndCells) {
  // The expected values fit these steps: a current below 1 counts as 1, one above the total as the
  // total; the percentage is rounded, halves to the even number; the cells are percent * 64 / 100,
  // cut down. So 1 of 8 is 12.5, giving 12 and 7 cells; 3 of 8 is 37.5, giving 38 and 24 cells; -5
  // of 10 counts as 1 of 10, giving 10 and 6 cells.
  struct {
    int32_t current, total;
    int percent, filled;
  } cases[] = {
      {0, 183, 1, 0},    {183, 183, 100, 64}, {200, 183, 100, 64}, {1, 8, 12, 7},
      {3, 8, 38, 24},    {5, 8, 62, 39},      {1, 3, 33, 21},      {2, 183, 1, 0},
      {92, 183, 50, 32}, {-5, 10, 10, 6},     {0, 0, 100, 64},
  };
  const uint8_t attr = 0x70;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.current) + "/" + std::to_string(c.total));
    EXPECT_EQ(ui::ShowGauge(ui::Cell{17, 7}, 64, attr, c.current, c.total), c.percent);
    // Column 7 is index 6 here. The unfilled part keeps the background and takes foreground 15, so
    // 0x70 becomes 0x7F.
    const std::string row = platform::RowText(17);
    EXPECT_EQ(row.substr(6, size_t(c.filled)), std::string(size_t(c.filled), '\xB1'));
    EXPECT_EQ(row.substr(6 + size_t(c.filled), size_t(64 - c.filled)),
              std::string(size_t(64 - c.filled), '\xDB'));
    if (c.filled > 0) {
      EXPECT_EQ(At(17, 7), attr);
    }
    if (c.filled < 64) {
      EXPECT_EQ(At(17, 7 + c.filled), 0x7F);
    }
    EXPECT_EQ(Ch(17, 6), ' ');
    EXPECT_EQ(Ch(17, 71), ' ');
  }
}

// The scale appears on the row below when current is 0 or 1, and later calls leave it alone. Its
// 64 cells are 2 for "0%", 29 dots, 3 for "50%", 26 dots and 4 for "100%".
TEST_F(KeysMessagesTest, GaugeScaleOnlyWhileStarting) {
  const std::string blank(80, ' ');
  ui::ShowGauge(ui::Cell{17, 7}, 64, 0x70, 2, 10);
  EXPECT_EQ(platform::RowText(18), blank);
  ui::ShowGauge(ui::Cell{17, 7}, 64, 0x70, 1, 10);
  const std::string scale = platform::RowText(18).substr(6, 64);
  EXPECT_EQ(scale.substr(0, 2), "0%");
  EXPECT_EQ(scale.substr(31, 3), "50%");  // from column C + 31
  EXPECT_EQ(scale.substr(60), "100%");
  EXPECT_EQ(scale.substr(2, 29), std::string(29, '.'));
  EXPECT_EQ(scale.substr(34, 26), std::string(26, '.'));
  EXPECT_EQ(platform::RowText(18).substr(70), std::string(10, ' '));
  // A fresh screen drops the first scale, so the one found next must come from the call with
  // current 0.
  platform::StartScreen(platform::PresenterKind::Headless, 25);
  ui::ShowGauge(ui::Cell{17, 7}, 64, 0x70, 0, 10);
  EXPECT_EQ(platform::RowText(18).substr(37, 3), "50%");
  ui::ShowGauge(ui::Cell{17, 7}, 64, 0x70, 7, 10);
  EXPECT_EQ(platform::RowText(18).substr(37, 3), "50%");  // left as it was
}

// --- file queries ------------------------------------------------------------------

class FileQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    // mkdtemp writes the chosen name over the X's, so it needs a buffer it may change.
    std::string pattern = (fs::temp_directory_path() / "quib-ui-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    const char* old = std::getenv("QUIB_DRIVES");
    // Copied before setenv runs, since that may invalidate the pointer getenv returned.
    oldDrives_ = old != nullptr ? old : "";
    hadDrives_ = old != nullptr;
    oldCwd_ = fs::current_path();
    setenv("QUIB_DRIVES", ("C=" + dir_.string()).c_str(), 1);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    // Comes after both the variable and the current directory have changed, so that C: and
    // relative names are looked up in the new directory.
    platform::ResetDosView();
    std::ofstream(dir_ / "five.txt") << "12345";
    fs::create_directory(dir_ / "sub");
  }
  void TearDown() override {
    std::error_code ec;
    // The process leaves the directory before it is deleted; the error_code forms keep a failed
    // cleanup from throwing.
    std::filesystem::current_path(oldCwd_, ec);
    std::filesystem::remove_all(dir_, ec);
    if (hadDrives_)
      setenv("QUIB_DRIVES", oldDrives_.c_str(), 1);
    else
      unsetenv("QUIB_DRIVES");
    platform::ResetDosView();
  }
  std::filesystem::path dir_, oldCwd_;
  std::string oldDrives_;
  // Tells an unset variable from an empty one, as oldDrives_ is empty for both.
  bool hadDrives_ = false;
};

// Names match without regard to case, and a directory does not count as a file. FileLength answers
// 0 for a missing file, so a caller that must tell it from an empty one needs FilePresent.
TEST_F(FileQueryTest, PresentLengthErase) {
  EXPECT_TRUE(support::FilePresent("C:\\FIVE.TXT"));
  EXPECT_TRUE(support::FilePresent("five.txt"));
  EXPECT_FALSE(support::FilePresent("C:\\SUB"));
  EXPECT_FALSE(support::FilePresent(""));
  EXPECT_FALSE(support::FilePresent("C:\\MISSING.TXT"));
  EXPECT_EQ(support::FileLength("C:\\FIVE.TXT"), 5);
  EXPECT_EQ(support::FileLength("C:\\*.TXT"), 5);
  EXPECT_EQ(support::FileLength("C:\\MISSING.TXT"), 0);
  EXPECT_EQ(support::FileLength(""), 0);
  EXPECT_FALSE(support::FileErase("C:\\MISSING.TXT"));
  EXPECT_FALSE(support::FileErase("C:\\SUB"));
  EXPECT_TRUE(support::FileErase("C:\\FIVE.TXT"));
  EXPECT_FALSE(support::FilePresent("C:\\FIVE.TXT"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "sub"));
}

TEST_F(FileQueryTest, NameLongerThanAPathNamesNoFile) {
  // C:\ and 76 characters: the longest path.  The same with three more characters must not
  // be taken for it.
  const std::string name(76, 'L');
  std::ofstream(dir_ / name) << "123";
  const std::string path = "C:\\" + name, longer = path + "XYZ";
  ASSERT_EQ(path.size(), 79u);
  // Cut to 79 characters, the 82 of this path would name the real file. The refusals are tried
  // while that file exists, so a wrong erase would show.
  EXPECT_FALSE(support::FilePresent(longer));
  EXPECT_EQ(support::FileLength(longer), 0);
  EXPECT_FALSE(support::FileErase(longer));
  EXPECT_TRUE(std::filesystem::exists(dir_ / name));
  EXPECT_TRUE(support::FilePresent(path));
  EXPECT_EQ(support::FileLength(path), 3);
  EXPECT_TRUE(support::FileErase(path));
  EXPECT_FALSE(std::filesystem::exists(dir_ / name));
}

}  // namespace
