// A quib session keeps what its command's steps make to the command's end: the spool of
// standard input's copy and output files goes with the session, and the next session has its
// own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tools/tool.h"

namespace {

namespace fs = std::filesystem;

TEST(Session, ItsSpoolGoesWithItAndTheNextHasItsOwn) {
  std::string first, second;
  {
    const tools::Session session;
    first = tools::StandardOutputFile();
    ASSERT_FALSE(first.empty());
    std::ofstream(first) << "what a command writes before copying it out";
    second = tools::StandardOutputFile();
    EXPECT_EQ(fs::path(second).parent_path(), fs::path(first).parent_path());
    EXPECT_NE(second, first);
    EXPECT_TRUE(fs::exists(first));
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(fs::path(first).parent_path()));

  const tools::Session next;
  const std::string file = tools::StandardOutputFile();
  ASSERT_FALSE(file.empty());
  std::ofstream(file) << "x";
  EXPECT_TRUE(fs::exists(file));
  EXPECT_NE(fs::path(file).parent_path(), fs::path(first).parent_path());
}

}  // namespace
