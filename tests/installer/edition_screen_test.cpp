// The screens of an edition on a headless 25-row screen: the help text names its month, the
// progress window its data file; the default edition draws exactly the screens it always drew.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/dialogue.h"
#include "installer/edition.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "ui/screen_writer.h"
#include "ui/windows.h"

namespace {

const installer::Edition kDecember{"9712", "December, 1997", {{"STRINGS.QIB", 0x66B6C313u}}};

// Every row's characters and attributes.
struct Snapshot {
  std::vector<std::string> text, attrs;
  bool operator==(const Snapshot&) const = default;
};

class EditionScreen : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  static void Reset() {
    platform::StartScreen(platform::PresenterKind::Headless, 25);
    platform::FlushKeys();
    ui::StartScreenWriter();
    ui::SetDelaysEnabled(false);  // the windows' opening effects are not what is looked at
    ui::ResetWindows(0x07, false);
    installer::PrepareScreen();
  }
  static Snapshot Take() {
    Snapshot s;
    for (int row = 1; row <= 25; ++row) {
      s.text.push_back(platform::RowText(row));
      s.attrs.push_back(platform::RowAttrs(row));
    }
    return s;
  }
  // The screen after the main window and the progress window of a dialogue (an edition, or
  // none: the program's own).
  static Snapshot Dialogue(const installer::Edition* edition) {
    Reset();
    if (edition == nullptr) {
      installer::OpenMainWindow();
      installer::ShowConfirmationLine("C:\\QUIB\\");
      installer::OpenProgressWindow("QUIB9711.DDD");
    } else {
      installer::OpenMainWindow(*edition);
      installer::ShowConfirmationLine("C:\\QUIB\\");
      installer::OpenProgressWindow(installer::DataFileName(*edition));
    }
    return Take();
  }
};

TEST_F(EditionScreen, TheDefaultEditionDrawsTodaysScreens) {
  const Snapshot today = Dialogue(nullptr);
  EXPECT_EQ(Dialogue(&installer::DefaultEdition()), today);
  EXPECT_EQ(today.text[3].substr(4, 72),
            "This program will install the new QUIB snippets for November, 1997. You ");
  EXPECT_EQ(today.text[14].substr(26, 24), " Update QUIB : QUIB9711 ");
  const auto& help = installer::HelpLines();
  const auto lines = installer::HelpLinesOf(installer::DefaultEdition());
  for (size_t i = 0; i < help.size(); ++i)
    EXPECT_EQ(lines[i], help[i]) << i;
}

TEST_F(EditionScreen, DecemberNamesItsMonthAndDataFile) {
  const Snapshot today = Dialogue(nullptr);
  const Snapshot december = Dialogue(&kDecember);
  EXPECT_EQ(december.text[3].substr(4, 72),
            "This program will install the new QUIB snippets for December, 1997. You ");
  EXPECT_EQ(december.attrs[3], today.attrs[3]);  // "QUIB" still highlighted, same length
  EXPECT_EQ(december.text[14].substr(26, 24), " Update QUIB : QUIB9712 ");
  EXPECT_EQ(installer::ProgressTitle(installer::DataFileName(kDecember)),
            " Update QUIB : QUIB9712 ");
  // Nothing else differs from today's screens.
  for (size_t row = 0; row < 25; ++row) {
    if (row == 3 || row == 14) continue;
    EXPECT_EQ(december.text[row], today.text[row]) << row + 1;
    EXPECT_EQ(december.attrs[row], today.attrs[row]) << row + 1;
  }
}

TEST_F(EditionScreen, TheLongestMonthFitsItsRow) {
  const Snapshot today = Dialogue(nullptr);
  for (const char* month : {"September, 1997", "May, 1998", "Q"}) {
    SCOPED_TRACE(month);
    const installer::Edition e{"9709", month, {}};
    ASSERT_EQ(installer::MonthProblem(e.month), "");
    const Snapshot s = Dialogue(&e);
    const std::string line =
        "This program will install the new QUIB snippets for " + std::string(month) + ". You ";
    EXPECT_EQ(s.text[3].substr(4, line.size()), line);
    // The inner box's frame at column 78 and everything right of it stay.
    EXPECT_EQ(s.text[3].substr(77), today.text[3].substr(77));
    EXPECT_EQ(s.attrs[3].substr(77), today.attrs[3].substr(77));
  }
}

}  // namespace
