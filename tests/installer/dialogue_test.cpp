// The pieces of the installer's screen on a headless 25-row screen.  The whole dialogue runs in
// a real terminal in the end-to-end tests.
#include "installer/dialogue.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "support/strings.h"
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

TEST_F(Screen, BackgroundIsShadeOnGrey) {
  installer::PrepareScreen();
  for (int row : {1, 13, 25}) {
    for (int col : {1, 40, 80}) {
      EXPECT_EQ(platform::CharAt(row, col), 0xB1);
      EXPECT_EQ(platform::AttrAt(row, col), 0x07);
    }
  }
}

TEST_F(Screen, TextsOfTheDialogue) {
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
  const ui::ColourScheme& c = ui::Colours();
  archive::DirEntry entry;
  entry.header.SetTopic("PRINTING.QIB");
  entry.header.SetSubject("Print a file on any port, with a header");
  installer::ScreenReporter reporter;
  support::StartTimer(installer::ElapsedTimer());

  reporter.ObsoleteNotice();
  EXPECT_EQ(Row(17).substr(6, 41), std::string(installer::kObsoleteNotice));
  EXPECT_EQ(platform::AttrAt(17, 7), c.HighlightAttr);

  reporter.MemberVisited(1, 8, entry);
  const std::string progress =
      installer::ProgressLine(1, entry.header.Topic(), entry.header.Subject());
  // Columns 7 to 58 show the progress line, then the elapsed time overwrites its end.
  EXPECT_EQ(Row(16).substr(6, 52), progress.substr(0, 52));
  EXPECT_EQ(Row(16).substr(58, 12), "Time : 00:00");
  for (int col : {7, 58, 59, 70})
    EXPECT_EQ(platform::AttrAt(16, col), c.HighlightAttr) << col;
  // 1 of 8 is 12.5 percent, shown as 12: 7 of 64 cells filled.
  EXPECT_EQ(Row(17).substr(6, 64), std::string(7, '\xB1') + std::string(57, '\xDB'));
  EXPECT_EQ(Row(18).substr(6, 2), "0%");
  EXPECT_EQ(Row(18).substr(66, 4), "100%");

  reporter.MemberVisited(8, 8, entry);
  EXPECT_EQ(Row(17).substr(6, 64), std::string(64, '\xB1'));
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
