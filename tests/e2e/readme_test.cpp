// The README's publishing recipe, run as written: from the checkout's root, with quib and
// quibinst on the PATH, the collection in ~/quib and the installer's line in a real terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace {

namespace fs = std::filesystem;
using e2e::ShellQuote;

// The command lines of the README's "Publishing a monthly update" block.
std::vector<std::string> RecipeLines() {
  std::ifstream in(fs::path(QUIB_SOURCE_DIR) / "README.md");
  std::vector<std::string> lines;
  bool inSection = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("#", 0) == 0) inSection = line == "## Publishing a monthly update";
    if (inSection && line.rfind("    ", 0) == 0) lines.push_back(line.substr(4));
  }
  return lines;
}

// The checkout's state as git reports it, untracked files included ("" without git).
std::string CheckoutStatus() {
  std::string out;
  e2e::Run("git -C " + ShellQuote(QUIB_SOURCE_DIR) + " status --porcelain --untracked-files=all",
           &out);
  return out;
}

using Readme = e2e::E2E;

TEST_F(Readme, ThePublishingRecipeWorksAsWritten) {
  if (!e2e::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const std::vector<std::string> lines = RecipeLines();
  size_t run = 0;
  while (run < lines.size() && lines[run].find("./quib9711") == std::string::npos)
    ++run;
  ASSERT_LT(run, lines.size()) << "no line runs the installer";
  const fs::path home = Root() / "home", tmp = Root() / "tmp";
  fs::create_directories(home);
  fs::create_directories(tmp);
  const std::string programs = fs::path(QUIB_BIN).parent_path().string();
  const std::string env = "unset QUIB_DRIVES QUIB; export HOME=" + ShellQuote(home.string()) +
                          " TMPDIR=" + ShellQuote(tmp.string()) + " PATH=" + ShellQuote(programs) +
                          ":\"$PATH\" LANG=C.UTF-8 QUIB_SOUND=off; ";
  const std::string before = CheckoutStatus();

  // Up to the installer's line, then where the recipe left the shell.
  std::string script = "set -e; " + env + "cd " + ShellQuote(QUIB_SOURCE_DIR) + "\n";
  for (size_t i = 0; i < run; ++i)
    script += lines[i] + "\n";
  script += "pwd > " + ShellQuote((Ctl() / "scratch").string()) + "\n";
  std::string out;
  ASSERT_EQ(e2e::Run("bash -c " + ShellQuote(script), &out, true), 0) << script << out;
  const std::string scratch = e2e::WaitForFile(Ctl() / "scratch");
  ASSERT_FALSE(scratch.empty());

  // The installer's line in a terminal: it proposes ~/quib, and Enter installs there.
  {
    e2e::Pane pane("bash -c " + ShellQuote(env + "cd " + ShellQuote(scratch) + " && " + lines[run] +
                                           "\necho $? > " + ShellQuote((Ctl() / "rc").string())));
    std::string seen;
    ASSERT_TRUE(pane.WaitForText("\\HOME\\QUIB\\", seen)) << seen;
    EXPECT_NE(seen.find(" QUIB Files Path : "), std::string::npos) << seen;
    pane.Keys("Enter");
    EXPECT_EQ(ExitCode(), "0") << pane.Screen();
  }
  const std::string test = "quib test ~/quib/*.QIB";
  script = "set -e; " + env + "cd " + ShellQuote(scratch) + "\n";
  for (size_t i = run + 1; i < lines.size(); ++i)
    script += lines[i] + "\n";
  script += test + "\n";
  ASSERT_EQ(e2e::Run("bash -c " + ShellQuote(script), &out, true), 0) << script << out;
  // The script's pass finds everything the installer filed.
  EXPECT_NE(out.find("added 0, already present 16, removed 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("members: all sound\n"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(home / "quib" / "CRC.QIB"));
  EXPECT_EQ(CheckoutStatus(), before);
}

}  // namespace
