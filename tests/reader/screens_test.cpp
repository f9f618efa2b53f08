// The reader's screens on the headless screen, compared with the texts in screens/: every page
// in the CYAN scheme that a READER.INI gives, the topic list in each other scheme, and a size
// beyond 80 x 25.
#include <gtest/gtest.h>

#include <set>
#include "platform/keyboard.h"

#include "reader/page.h"
#include "reader/styles.h"
#include "tests/common/screen_text.h"
#include "tests/reader/reader_fixture.h"

namespace reader_test {
namespace {

using platform::kKeyDown;
using platform::kKeyEnter;
using platform::kKeyEsc;
using reader::kKeyF4;

class Screens : public ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    MakeCollection();
  }
  void Settings(const std::string& text) { Touch(C() / "READER.INI", text); }
};

TEST_F(Screens, EveryPageInTheSchemeOfTheSettingsFile) {
  Settings("COLOR=CYAN\r\n");
  // Topics, CRT.QIB's snippets, the second snippet, a search in it, its help, line numbers.
  const std::vector<std::string> frames =
      RunKeys(K({kKeyEnter, kKeyDown, kKeyEnter, '/'}) + "writeln(" +
              K({kKeyEnter, 'n', platform::kKeyF1, kKeyEsc, 'l', kKeyEsc, 'c', 'o', 'l'}));
  ASSERT_GE(frames.size(), 12u);
  EXPECT_SCREEN_TEXT("topics_cyan", frames[0]);
  EXPECT_SCREEN_TEXT("snippets_cyan", frames[1]);
  EXPECT_SCREEN_TEXT("viewer_cyan", frames[3]);
  EXPECT_SCREEN_TEXT("viewer_find_cyan", frames[4]);
  EXPECT_SCREEN_TEXT("viewer_next_hit_cyan", frames[5]);
  EXPECT_SCREEN_TEXT("viewer_help_cyan", frames[6]);
  EXPECT_SCREEN_TEXT("viewer_numbers_cyan", frames[8]);
  EXPECT_SCREEN_TEXT("snippets_filter_cyan", frames[11]);
}

TEST_F(Screens, TheSearchWindowAndAResultOpenedAtItsHits) {
  Settings("COLOR=BLUE\r\n");
  const std::vector<std::string> frames = RunKeys(K({kKeyF4}) + "shadow" + K({kKeyEnter}));
  ASSERT_GE(frames.size(), 9u);
  EXPECT_SCREEN_TEXT("search_blue", frames[7]);
  EXPECT_SCREEN_TEXT("search_result_blue", frames[8]);
}

TEST_F(Screens, TheTopicListInEachOtherScheme) {
  for (const char* scheme : {"LIGHTGRAY", "BLUE", "GREEN", "MAGENTA", "RED"}) {
    Settings(std::string("COLOR=") + scheme + "\r\n");
    const std::vector<std::string> frames = RunKeys("");
    ASSERT_FALSE(frames.empty());
    EXPECT_SCREEN_TEXT(std::string("topics_") + scheme, frames[0]);
  }
  // Without colours the monochrome scheme, whatever the file says.
  ::setenv("NO_COLOR", "1", 1);
  Settings("COLOR=RED\r\n");
  const std::vector<std::string> frames = RunKeys("");
  ASSERT_FALSE(frames.empty());
  EXPECT_SCREEN_TEXT("topics_monochrome", frames[0]);
}

TEST_F(Screens, ALargerScreenGivesTheListsAndTheTextMoreRoom) {
  Settings("COLOR=BLUE\r\n");
  const std::vector<std::string> frames =
      RunKeys(K({kKeyEnter, kKeyDown, kKeyEnter}), "C:\\QUIB", 30, 100);
  ASSERT_GE(frames.size(), 4u);
  EXPECT_SCREEN_TEXT("snippets_100x30", frames[1]);
  EXPECT_SCREEN_TEXT("viewer_100x30", frames[3]);
}

// Every highlighting style has a foreground of its own on the scheme's background, apart from
// the normal text and from the hits of a search.
TEST(Styles, EveryStyleStandsOutInEveryScheme) {
  for (const ui::ColourScheme* scheme : {&ui::kLightGrayScheme, &ui::kBlueScheme, &ui::kCyanScheme,
                                         &ui::kGreenScheme, &ui::kMagentaScheme, &ui::kRedScheme}) {
    ui::SetColourScheme(*scheme);
    std::set<uint8_t> seen = {scheme->NormalAttr};
    for (int style = 1; style < highlight::kStyleCount; ++style) {
      const uint8_t attr = reader::StyleAttr(static_cast<highlight::Style>(style));
      EXPECT_EQ(attr & 0xF0, scheme->NormalAttr & 0xF0) << int(scheme->NormalAttr) << " " << style;
      EXPECT_NE(attr & 0x0F, (attr >> 4) & 0x07) << int(scheme->NormalAttr) << " " << style;
      EXPECT_TRUE(seen.insert(attr).second) << int(scheme->NormalAttr) << " " << style;
      EXPECT_NE(attr, scheme->ListAttr);
      EXPECT_NE(attr, scheme->InputAttr);
    }
  }
}

}  // namespace
}  // namespace reader_test
