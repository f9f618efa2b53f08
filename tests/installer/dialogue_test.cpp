// The pieces of the installer's screen on a headless 25-row screen.  The whole dialogue runs in
// a real terminal in the end-to-end tests.
#include "installer/dialogue.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "support/strings.h"
#include "tests/common/screen_text.h"
#include "ui/screen_writer.h"
#include "ui/windows.h"

namespace {

class Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::StartScreen(platform::PresenterKind::Headless, 25);
    platform::FlushKeys();
    ui::StartScreenWriter();
    ui::ResetWindows(0x07, false);
  }
  static std::string Row(int row) { return platform::RowText(row); }
};

TEST(ProgressTexts, ProgressAndTimeLines) {
  const std::string line = installer::ProgressLine(7, "DIRS.QIB", "Make a path");
  EXPECT_EQ(line.size(), 62u);
  EXPECT_EQ(line, "7   " + std::string("DIRS.QIB Make a path") + std::string(38, ' '));
  EXPECT_EQ(installer::ProgressLine(600, "X.QIB", "").substr(0, 10), "600 X.QIB ");
  EXPECT_EQ(installer::ProgressLine(12345, "A", "B").substr(0, 6), "1234A ");
  const std::string longSubject(40, 'S');
  EXPECT_EQ(installer::ProgressLine(1, "PRINTING.QIB", longSubject),
            "1   PRINTING.QIB " + std::string(40, 'S') + std::string(5, ' '));
  support::Timer t;
  support::StartTimer(t);
  EXPECT_EQ(installer::TimeLineText(t), "Time : 00:00");
}

// Each screen below is compared whole, characters and attributes, with its text in screens/.

// The shade (B1h) on grey over every cell.
TEST_F(Screen, BackgroundIsShadeOnGrey) {
  installer::PrepareScreen();
  EXPECT_SCREEN("background");
}

// The outer raised box covers the screen, the inner sunken one rows 2 to 24, columns 3 to 78.
// The title is nudged onto row 1, centred over the window's 76 columns; help line i is on row
// 3 + i from column 5, its "~" marks in the highlight colour.
TEST_F(Screen, MainWindowTitleAndHelpText) {
  installer::PrepareScreen();
  installer::OpenMainWindow();
  EXPECT_SCREEN("main_window");
}

TEST_F(Screen, ConfirmationLineAndProgressWindow) {
  installer::PrepareScreen();
  installer::OpenMainWindow();
  // "QUIB Path : ~C:\QUIB\" counts 21 characters in the 75: 27 blanks on either side, and
  // the "~" takes no cell, so that the inner box's frame at column 78 stays.
  installer::ShowConfirmationLine("C:\\QUIB\\");
  EXPECT_SCREEN("confirmation_line");
  // The progress window, rows 15 to 19 and columns 5 to 72, its shadow to the right and below;
  // the confirmation line below stays.
  installer::OpenProgressWindow("QUIB9711.DDD");
  EXPECT_SCREEN("progress_window");
}

TEST_F(Screen, TextsOfTheDialogue) {
  EXPECT_EQ(installer::kMainTitle, " QUIB Disk Update Program ");
  EXPECT_EQ(installer::kProbeNotice, ".. Finding QUIB path ");
  EXPECT_EQ(installer::kPromptTitle, " Update QUIB ");
  EXPECT_EQ(installer::kPromptText, " QUIB Files Path : ");
  EXPECT_EQ(installer::kObsoleteNotice, " ..  Updating/Deleteing Obsolete Items ..");
  const auto& help = installer::HelpLines();
  EXPECT_EQ(help[0], "This program will install the new ~QUIB~ snippets for November, 1997. You ");
  EXPECT_EQ(help[2], "");
  EXPECT_EQ(help[8], "~NEWFOR.3xx~ files and all documentation files when finished.");
  EXPECT_EQ(help[9], "");
  const std::string line = installer::ConfirmationLine("C:\\QUIB\\");
  EXPECT_EQ(line.size(), 75u);
  EXPECT_EQ(support::Trim(line), "QUIB Path : ~C:\\QUIB\\");
  EXPECT_EQ(line, support::Center("QUIB Path : ~C:\\QUIB\\", 75));
  EXPECT_EQ(installer::ProgressTitle("QUIB9711.DDD"), " Update QUIB : QUIB9711 ");
  EXPECT_EQ(installer::ProgressTitle("C:\\QUIB\\FILES\\GREPQUIB.QIB"), " Update QUIB : GREPQUIB ");
}

TEST_F(Screen, ProgressLineTimeAndGaugeFillTheProgressWindowRows) {
  archive::DirEntry entry;
  entry.header.SetTopic("PRINTING.QIB");
  entry.header.SetSubject("Print a file on any port, with a header");
  installer::ScreenReporter reporter;  // its elapsed time starts here

  reporter.ObsoleteNotice();
  EXPECT_SCREEN("obsolete_notice");

  // Columns 7 to 58 show the progress line, then the elapsed time overwrites its end.  1 of 8
  // is 12.5 percent, shown as 12: 7 of the gauge's 64 cells filled.
  reporter.MemberVisited(1, 8, entry);
  const std::string progress =
      installer::ProgressLine(1, entry.header.Topic(), entry.header.Subject());
  EXPECT_EQ(Row(16).substr(6, 52), progress.substr(0, 52));
  EXPECT_SCREEN("first_of_eight");

  reporter.MemberVisited(8, 8, entry);
  EXPECT_SCREEN("eight_of_eight");
}

TEST_F(Screen, EscBetweenMembersIsTakenOtherKeysStay) {
  installer::ScreenReporter reporter;
  platform::PushScriptedKeys("A\x1B");
  EXPECT_FALSE(reporter.StopRequested());
  EXPECT_FALSE(reporter.StopRequested());
  uint8_t key = 0;
  ASSERT_TRUE(platform::PeekKey(key));
  EXPECT_EQ(key, 'A');
  platform::FlushKeys();
  platform::PushScriptedKeys("\x1B");
  EXPECT_TRUE(reporter.StopRequested());
  EXPECT_FALSE(platform::PeekKey(key));
}

}  // namespace
