// The reader's own state file: what is kept across runs, at most 50 of each list, most recent
// first, and nothing of it in READER.INI.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "reader/state.h"

namespace reader {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh state directory of its own, so the user's real state file is neither read
// nor overwritten.
class State : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "quib-state-XXXXXX").string();
    // mkdtemp replaces the Xs in the string itself, so tmpl holds the real path only after this
    // call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    const char* old = std::getenv("XDG_STATE_HOME");
    // Copied at once, because the setenv below may invalidate the pointer getenv gave.
    if (old != nullptr) old_ = old;
    ::setenv("XDG_STATE_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    // An empty old_ means the variable was unset or empty before; both end as unset.
    if (old_.empty()) {
      ::unsetenv("XDG_STATE_HOME");
    } else {
      ::setenv("XDG_STATE_HOME", old_.c_str(), 1);
    }
    fs::remove_all(dir_);
  }
  fs::path dir_;
  std::string old_;
};

// Directory, topic and member are the same for all places, so the key is what tells them apart.
SnippetPlace Place(uint32_t key, const std::string& subject = "subject") {
  return SnippetPlace{"C:\\QUIB", "DOS.QIB", key, "0001.PAS", subject};
}

TEST_F(State, WhatIsKeptComesBackInTheNextRun) {
  EXPECT_EQ(StateFilePath(), (dir_ / "quib" / "reader.state").string());
  EXPECT_TRUE(LoadState().viewed.empty());  // no file yet
  ReaderState s;
  s.Viewed(Place(1));
  // Tabs separate the fields of the state file, so one inside a subject comes back as a blank.
  s.Viewed(Place(2, "with\ta tab"));
  s.Viewed(Place(1));  // again: to the front, once
  s.Searched("Get_Char");
  // An empty search is not recorded.
  s.Searched("");
  EXPECT_TRUE(s.ToggleBookmark(Place(7)));
  EXPECT_TRUE(s.ToggleBookmark(Place(8)));
  // The toggle returns whether the place is bookmarked afterwards; this second call removes 7 and
  // leaves only 8.
  EXPECT_FALSE(s.ToggleBookmark(Place(7)));
  // The first key has its top bit set, so it comes back intact only if keys are kept as full
  // unsigned 32-bit values.
  s.seenKeys["C:\\QUIB|DOS.QIB"] = {0xDEADBEEF, 1};
  ASSERT_TRUE(SaveState(s));
  const ReaderState back = LoadState();
  ASSERT_EQ(back.viewed.size(), 2u);
  EXPECT_EQ(back.viewed[0].key, 1u);
  EXPECT_EQ(back.viewed[1].subject, "with a tab");
  EXPECT_EQ(back.searches, std::vector<std::string>{"Get_Char"});
  ASSERT_EQ(back.bookmarks.size(), 1u);
  EXPECT_EQ(back.bookmarks[0].key, 8u);
  EXPECT_TRUE(back.Bookmarked(Place(8)));
  EXPECT_EQ(back.seenKeys.at("C:\\QUIB|DOS.QIB"), (std::set<uint32_t>{1, 0xDEADBEEF}));
}

TEST_F(State, ListsKeepTheLatestFiftyAndAStrangeFileGivesAnEmptyState) {
  ReaderState s;
  // With 60 views and room for 50, the oldest, 1 to 10, drop off the end and leave 60 down to 11.
  for (uint32_t k = 1; k <= 60; ++k)
    s.Viewed(Place(k));
  ASSERT_EQ(s.viewed.size(), ReaderState::kKept);
  EXPECT_EQ(s.viewed.front().key, 60u);
  EXPECT_EQ(s.viewed.back().key, 11u);
  fs::create_directories(dir_ / "quib");
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // LoadState reads it. The wrong first line rules out the whole file, including the viewed line
  // after it.
  std::ofstream(dir_ / "quib" / "reader.state") << "something else\nviewed\tx\n";
  EXPECT_TRUE(LoadState().viewed.empty());
}

}  // namespace
}  // namespace reader
