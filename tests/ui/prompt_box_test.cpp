/*
 * Checks the prompt box: where it stands, how it looks while open, which keys end it and what it
 * leaves behind. Each test runs it on scripted keys through Run and compares the text and the exit
 * key. The box is gone when the call returns, so a recording key reader keeps the screen, cursor
 * and window count as they were at the first key. SetUp clears that record, and a test that wants
 * a second recording must clear it again.
 */
#include "ui/prompt_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "support/timers.h"
#include "tests/common/screen_text.h"
#include "ui/keys_messages.h"
#include "ui/windows.h"
#include "ui_fixture.h"

namespace {

using ui_test::Codes;
using ui_test::Snapshot;

constexpr uint8_t kBox = 0x78, kField = 0x3F, kTitle = 0x7E;
const char* const kPrompt = " QUIB Files Path : ";

struct Seen {
  std::vector<uint8_t> screen;
  std::string dump;  // the screen as the checked-in screens hold it
  uint16_t shape = 0;
  ui::Cell cursor;
  int windows = 0;
};

Seen& SeenFirstKey() {
  static Seen seen;
  return seen;
}

// Records the screen when the first key is read.
uint8_t RecordingReader() {
  // An empty screen vector means nothing is recorded yet. Later keys skip the block, so the record
  // keeps the box as it opened, before editing changed it.
  if (SeenFirstKey().screen.empty()) {
    Seen& seen = SeenFirstKey();
    seen.screen = Snapshot();
    seen.dump = quibtest::ScreenText(quibtest::ScreenParts::kCharactersAndAttributes);
    seen.shape = platform::GetCursorShape();
    seen.cursor = platform::GetCursorAbs();
    seen.windows = ui::WindowCount();
  }
  return ui::ReadKeyCode();
}

// Part 0 is the character and part 1 the attribute, two bytes to a cell. The 80 is the row width,
// so the sum also holds on the taller screen: row 27, column 9 begins at (26 * 80 + 8) * 2 = 4176.
uint8_t CellAt(const std::vector<uint8_t>& screen, int row, int col, int part) {
  return screen[size_t((row - 1) * 80 + col - 1) * 2 + size_t(part)];
}

std::string TextAt(const std::vector<uint8_t>& screen, int row, int col, int length) {
  std::string text;
  for (int i = 0; i < length; ++i)
    text += char(CellAt(screen, row, col + i, 0));
  return text;
}

class PromptBoxTest : public ui_test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ui::ResetWindows(0x07, false);
    ui::StartKeyboard();
    SeenFirstKey() = Seen{};
    ui::SetKeyReader(&RecordingReader);
  }
  void TearDown() override {
    ui::SetKeyReader(nullptr);
    UiTest::TearDown();
  }
  // Runs the prompt and returns the exit key.
  uint8_t Run(std::string& text, const std::string& keys, const char* prompt = kPrompt) {
    // The keys are queued before the call, because PromptBox returns only after it has read an
    // exit key.
    platform::PushScriptedKeys(keys);
    return ui::PromptBox(text, {.title = " Update QUIB ",
                                .prompt = prompt,
                                .boxAttr = kBox,
                                .fieldAttr = kField,
                                .titleAttr = kTitle,
                                .upperCase = true});
  }
};

TEST_F(PromptBoxTest, GeometryOnTheStandardScreen) {
  EXPECT_EQ(ui::PromptBoxAt(), (ui::Cell{14, 9}));
  ui_test::Scribble();
  // Hidden beforehand so that two things can be told apart: the box shows the cursor for editing,
  // and afterwards it is hidden again.
  platform::HideCursor();
  const std::vector<uint8_t> before = Snapshot();
  std::string text = "C:\\QUIB";
  EXPECT_EQ(Run(text, "\r"), 13);
  EXPECT_EQ(text, "C:\\QUIB");
  EXPECT_EQ(Snapshot(), before);  // imploded and put back
  EXPECT_EQ(ui::WindowCount(), 0);
  EXPECT_EQ(platform::GetCursorShape() & platform::kHiddenCursorShape,
            platform::kHiddenCursorShape);
  EXPECT_EQ(support::SpeakerDivisor(), 1193181 / 1150);  // chirped

  const Seen& seen = SeenFirstKey();
  EXPECT_EQ(seen.windows, 1);
  // The sunken box (bright bottom row and right column) over the scribbled screen, its title;
  // the prompt, then the field of 43 positions, columns 30 to 72, in the field attribute; the
  // shadow to the left and below.
  EXPECT_SCREEN_TEXT("prompt_box", seen.dump);
  // The cursor is shown while editing, at the start of the field.
  EXPECT_EQ(seen.shape & platform::kHiddenCursorShape, 0);
  EXPECT_EQ(seen.cursor, (ui::Cell{15, 30}));
}

TEST_F(PromptBoxTest, ExitKeysAndUpperCase) {
  // Typing at once replaces the old value, while End (0xCF) first makes the typed part an
  // addition. Esc and Down hand back their own codes with the text as it stands.
  struct {
    std::string keys;
    uint8_t exitKey;
    std::string result;
  } cases[] = {
      {"d:\\quib\r", 13, "D:\\QUIB"},
      {"\x1B", 27, "C:\\OLD"},
      {"\xD0", 208, "C:\\OLD"},
      {"\xCF\\new\xD0", 208, "C:\\OLD\\NEW"},
  };
  for (const auto& c : cases) {
    std::string text = "C:\\OLD";
    EXPECT_EQ(Run(text, c.keys), c.exitKey) << c.keys;
    EXPECT_EQ(text, c.result) << c.keys;
  }
}

// The field starts right after the prompt and ends at column 72. With no prompt it starts at
// column 11 and holds 62 characters; the 19 characters of kPrompt move it to column 30 and leave
// 43. More letters are typed than fit, and the surplus must not change the text.
TEST_F(PromptBoxTest, FieldLengthFollowsThePrompt) {
  std::string text;
  Run(text, std::string(70, 'a') + "\r", "");
  EXPECT_EQ(text, std::string(62, 'A'));  // columns 11 to 72
  EXPECT_EQ(TextAt(SeenFirstKey().screen, 15, 11, 62), std::string(62, ' '));
  EXPECT_EQ(CellAt(SeenFirstKey().screen, 15, 11, 1), kField);
  EXPECT_EQ(CellAt(SeenFirstKey().screen, 15, 10, 1), kBox);

  // Without this the reader would keep the record of the first run.
  SeenFirstKey() = Seen{};
  text.clear();
  Run(text, std::string(50, 'b') + "\r");
  EXPECT_EQ(text, std::string(43, 'B'));
}

// With the stack full the box gets no window of its own. It must still edit, and must not close a
// window on the way out, since that would be the caller's.
TEST_F(PromptBoxTest, FullStackStillEditsAndClosesNoOtherWindow) {
  for (int i = 0; i < ui::kMaxWindows; ++i)
    ASSERT_TRUE(
        ui::OpenWindow(ui::Rect{ui::Cell{2, 2 + i}, ui::Size{5, 20}}, Codes(0x1F, 0x1E, 3, 0, 21)));
  // The windows open one column apart, so the left edge tells the top one from its neighbours.
  const ui::WindowRecord top = ui::TopWindow();
  // Keeps what is written to standard error during the call out of the test output.
  testing::internal::CaptureStderr();
  std::string text = "C:\\OLD";
  EXPECT_EQ(Run(text, "new\r"), 13);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(text, "NEW");
  EXPECT_EQ(ui::WindowCount(), ui::kMaxWindows);  // the caller's top window is still open
  EXPECT_EQ(ui::TopWindow().left, top.left);
  ui::CloseAll();
}

TEST_F(PromptBoxTest, TallerScreen) {
  platform::StartScreen(platform::PresenterKind::Headless, 50);
  ui::ResetWindows(0x07, false);
  // Both expected rows fit half the screen height plus 2: 12 + 2 = 14 for 25 rows and 25 + 2 = 27
  // for 50.
  EXPECT_EQ(ui::PromptBoxAt(), (ui::Cell{27, 9}));
  std::string text = "X";
  EXPECT_EQ(Run(text, "\r"), 13);
  EXPECT_EQ(CellAt(SeenFirstKey().screen, 27, 9, 0), 0xDA);
}

}  // namespace
