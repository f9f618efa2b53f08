// How the programs end as a shell sees them: quib dies by Ctrl-C's signal, so that a loop
// around it stops at the first Ctrl-C.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "e2e_fixture.h"

namespace {

using e2e::Pane;
using e2e::ShellQuote;
namespace fs = std::filesystem;

class Endings : public e2e::E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    if (!e2e::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }

  // Types a command line into the pane's shell.
  static void TypeLine(Pane& pane, const std::string& line) {
    pane.Keys("-l " + ShellQuote(line));
    pane.Keys("Enter");
  }

  // Waits up to 30 s until pred holds.
  static bool Eventually(const std::function<bool()>& pred) {
    for (int i = 0; i < 1500; ++i) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The spool directories quib makes for standard input ("quib-XXXXXX") in `tmp`.
  static int SpoolDirectories(const fs::path& tmp) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(tmp))
      n += e.path().filename().string().rfind("quib-", 0) == 0;
    return n;
  }
};

TEST_F(Endings, OneCtrlCStopsAShellLoopAroundQuib) {
  const fs::path tmp = Ctl() / "tmp";
  fs::create_directories(tmp);
  Pane pane("env -i PATH=/usr/bin:/bin TERM=xterm bash --norc --noprofile -i");
  std::string seen;
  TypeLine(pane, "cd " + ShellQuote(Root().string()) + " && export TMPDIR=" +
                     ShellQuote(tmp.string()) + " QUIB_DRIVES=" + ShellQuote(DriveMap()));
  // Each round notes itself, then quib waits for an archive on standard input (the terminal).
  TypeLine(pane, "for i in 1 2 3; do echo $i >> ROUNDS; " + ShellQuote(QUIB_BIN) + " list -; done");
  const pid_t quib = pane.Program("quib");
  ASSERT_GT(quib, 0);
  ASSERT_EQ(e2e::WaitForFile(Root() / "ROUNDS"), "1");
  // quib has begun to copy its input into its spool.
  ASSERT_TRUE(Eventually([&] { return SpoolDirectories(tmp) == 1; }));
  pane.Keys("C-c");
  ASSERT_TRUE(Eventually([&] { return ::kill(quib, 0) != 0; }));  // gone, and reaped
  // The shell is back at its prompt (a second round's quib would take this line as its input).
  TypeLine(pane, "echo done > DONE");
  EXPECT_EQ(e2e::WaitForFile(Root() / "DONE"), "done") << pane.Screen();
  std::ifstream rounds(Root() / "ROUNDS");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(rounds), {}), "1\n");
  EXPECT_EQ(SpoolDirectories(tmp), 0);  // its exit steps ran before the signal ended it
}

}  // namespace
