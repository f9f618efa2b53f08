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

// The attributes of `count` cells of a row from a column on.
std::string Attrs(int row, int col, int count) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += static_cast<char>(platform::AttrAt(row, col + i));
  return out;
}

TEST_F(Screen, MainWindowTitleAndHelpText) {
  const ui::ColourScheme& c = ui::Colours();
  installer::PrepareScreen();
  installer::OpenMainWindow();
  // The outer raised box covers the screen, the inner sunken one rows 2 to 24, columns 3 to 78.
  EXPECT_EQ(platform::CharAt(1, 1), 0xDA);
  EXPECT_EQ(platform::CharAt(25, 80), 0xD9);
  EXPECT_EQ(platform::CharAt(2, 3), 0xDA);
  EXPECT_EQ(platform::CharAt(24, 78), 0xD9);
  // The title is nudged onto row 1, centred over the window's 76 columns.
  EXPECT_EQ(Row(1).substr(27, 26), std::string(installer::kMainTitle));
  EXPECT_EQ(Attrs(1, 28, 26), std::string(26, char(c.TitleAttr)));
  // Help line i on row 3 + i from column 5, "~" marks in HighlightAttr.
  const auto& help = installer::HelpLines();
  for (int i = 1; i <= 10; ++i) {
    std::string shown = std::string(help[size_t(i - 1)]);
    std::erase(shown, '~');
    EXPECT_EQ(Row(3 + i).substr(4, shown.size()), shown) << i;
  }
  EXPECT_EQ(Row(6).substr(4, 73), std::string(73, ' '));  // the empty line 3
  EXPECT_EQ(Attrs(4, 5, 34), std::string(34, char(c.NormalAttr)));
  EXPECT_EQ(Attrs(4, 39, 4), std::string(4, char(c.HighlightAttr)));  // "QUIB"
  EXPECT_EQ(Attrs(4, 43, 1), std::string(1, char(c.NormalAttr)));
  EXPECT_EQ(Attrs(12, 5, 10), std::string(10, char(c.HighlightAttr)));  // "NEWFOR.3xx"
  EXPECT_EQ(Attrs(12, 15, 51), std::string(51, char(c.NormalAttr)));
}

TEST_F(Screen, ConfirmationLineAndProgressWindow) {
  const ui::ColourScheme& c = ui::Colours();
  installer::PrepareScreen();
  installer::OpenMainWindow();
  installer::ShowConfirmationLine("C:\\QUIB\\");
  // "QUIB Path : ~C:\\QUIB\\" counts 21 characters in the 75: 27 blanks on either side, and
  // the "~" takes no cell, so that the inner box's frame at column 78 stays.
  EXPECT_EQ(Row(22).substr(3, 75),
            std::string(27, ' ') + "QUIB Path : C:\\QUIB\\" + std::string(27, ' ') + "\xB3");
  EXPECT_EQ(Attrs(22, 31, 12), std::string(12, char(c.NormalAttr)));
  EXPECT_EQ(Attrs(22, 43, 8), std::string(8, char(c.StatusAttr)));

  installer::OpenProgressWindow("QUIB9711.DDD");
  EXPECT_EQ(platform::CharAt(15, 5), 0xDA);
  EXPECT_EQ(platform::CharAt(15, 72), 0xBF);
  EXPECT_EQ(platform::CharAt(19, 5), 0xC0);
  EXPECT_EQ(platform::CharAt(19, 72), 0xD9);
  EXPECT_EQ(Row(15).substr(26, 24), " Update QUIB : QUIB9711 ");
  EXPECT_EQ(Attrs(15, 27, 24), std::string(24, char(c.TitleAttr)));
  EXPECT_EQ(Attrs(16, 6, 66), std::string(66, char(c.NormalAttr)));
  // The shadow to the right and below.
  EXPECT_EQ(Attrs(16, 73, 2), "\x08\x08");
  EXPECT_EQ(Attrs(20, 7, 68), std::string(68, '\x08'));
  EXPECT_EQ(platform::AttrAt(15, 73), c.NormalAttr);
  // The confirmation line below stays.
  EXPECT_EQ(Row(22).substr(30, 20), "QUIB Path : C:\\QUIB\\");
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
