// The installer's keys as a terminal delivers them, run in a real terminal: Esc during the pass
// counts at the next member boundary, Enter and Esc in one write install nothing, and the
// control strings terminals send (OSC, DCS) are no keys at the prompt.
#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>
#include <string>

#include "e2e_fixture.h"

namespace {

using e2e::Pane;
using e2e::ShellQuote;
using installer_test::List;
namespace fs = std::filesystem;

const std::string kPrompt = " QUIB Files Path : ";
const char* const kTopics[] = {"DOS.QIB", "CRT.QIB", "DIRS.QIB", "FILES.QIB", "MATH.QIB"};

class InstallerKeys : public e2e::E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    if (!e2e::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }

  // C:\INSTALL with `members` snippets of about `lines` lines each, spread over five topics.
  void MakeGeneratedInstaller(int members, int lines) {
    const fs::path dir = Root() / "GEN";
    fs::create_directories(dir);
    std::ostringstream manifest;
    manifest << "title: KEYS\n\n";
    for (int i = 1; i <= members; ++i) {
      const std::string file = "K" + std::to_string(i) + ".PAS";
      std::string text;
      for (int line = 0; line < lines; ++line)
        text += "  x" + std::to_string(line * 7919 % 10007) + " := " + std::to_string(i) + ";\r\n";
      WriteText(dir / file, text);
      manifest << "file: " << file << "\ntopic: " << kTopics[i % 5] << "\nsubject: Member " << i
               << "\ndate: 1997-11-01 10:00:00\n\n";
    }
    WriteText(dir / "keys.manifest", manifest.str());
    MakeInstaller(dir / "keys.manifest", Root() / "KEYS.QIB", Root() / "INSTALL");
    fs::remove_all(dir);
    fs::remove(Root() / "KEYS.QIB");
  }

  size_t MembersInstalled() {
    size_t added = 0;
    for (const char* topic : kTopics)
      added += List(std::string("C:\\QUIB\\") + topic).members.size();
    return added;
  }

  std::string AtPrompt(Pane& pane) {
    std::string seen;
    EXPECT_TRUE(pane.WaitForText(kPrompt + "C:\\QUIB\\", seen)) << seen;
    return seen;
  }

  // The screen once the pane has shown everything the (stopped) program wrote.
  static std::string SettledScreen(Pane& pane) {
    std::string last = pane.Screen(), now;
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      now = pane.Screen();
      if (now == last) return now;
      last = now;
    }
    return now;
  }

  // Lets the stopped program run in slices of a few milliseconds, stopping it after each, until
  // the screen satisfies pred (waiting up to a minute); it is left stopped.  However busy the
  // machine, the program gets no further than a slice past the screen looked for.
  static bool StepUntil(Pane& pane, pid_t pid, const std::function<bool(const std::string&)>& pred,
                        std::string& seen) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
      ::kill(pid, SIGCONT);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ::kill(pid, SIGSTOP);
      seen = pane.Screen();
      if (pred(seen)) return true;
    }
    return false;
  }

  // The member counter on the progress line (row 16), 0 when there is none.
  static int CounterShown(Pane& pane, const std::string& screen) {
    const std::string row = pane.Row(screen, 16);
    const size_t at = row.find_first_of("0123456789");
    return at == std::string::npos ? 0 : std::atoi(row.c_str() + at);
  }

  // Runs C:\INSTALL, stops it while member k is on screen, types Esc and lets it go on: the
  // number of members it installed, and k.
  void EscWhileAMemberIsShown(size_t& added, int& shown) {
    fs::remove_all(Root() / "QUIB");
    fs::create_directories(Root() / "QUIB");
    Pane pane(InstallerCommand(Root() / "INSTALL"));
    AtPrompt(pane);
    const pid_t pid = pane.Program("INSTALL");
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGSTOP);
    pane.Keys("Enter");
    std::string seen;
    ASSERT_TRUE(StepUntil(
        pane, pid, [&](const std::string& s) { return CounterShown(pane, s) >= 2; }, seen))
        << seen;
    shown = CounterShown(pane, SettledScreen(pane));
    pane.Keys("Escape");
    ::kill(pid, SIGCONT);
    EXPECT_EQ(ExitCode(), "0");
    added = MembersInstalled();
  }
};

TEST_F(InstallerKeys, EscSentWhileAMemberIsShownStopsBeforeTheNextMember) {
  // Members large enough that each takes a while: Esc arrives during the one on screen.  The
  // pass shows a member as it hands it to the packing workers, up to two for each worker ahead
  // of the packing, so there are many more members than a many-core machine keeps in hand.
  const int kMembers = 200;
  MakeGeneratedInstaller(kMembers, 12000);
  // The program may be stopped in the instant between its look for Esc and the drawing of the
  // next member: then it rightly adds one more than it showed.  So it may be when the terminal
  // falls behind (a loaded machine): the screen kit then holds frames back, and the pane may
  // still show the member before the one the program has drawn.  One of eight runs must show
  // the exact count (the first that does ends the test), and none may run on further.
  bool exact = false;
  for (int run = 1; run <= 8 && !exact; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    size_t added = 0;
    int shown = 0;
    EscWhileAMemberIsShown(added, shown);
    if (HasFatalFailure()) return;
    ASSERT_LT(shown, kMembers);
    EXPECT_GE(added, size_t(shown));
    EXPECT_LE(added, size_t(shown) + 1);
    exact = added == size_t(shown);
  }
  EXPECT_TRUE(exact);
}

TEST_F(InstallerKeys, EnterAndEscInOneWriteAtThePromptInstallNothing) {
  MakeGeneratedInstaller(200, 10);
  Pane pane(InstallerCommand(Root() / "INSTALL"));
  AtPrompt(pane);
  pane.Keys("-H 0d 1b");  // one write: CR, ESC
  EXPECT_EQ(ExitCode(), "0");
  EXPECT_FALSE(fs::exists(Root() / "QUIB9711.DDD"));
  EXPECT_EQ(MembersInstalled(), 0u);
  EXPECT_TRUE(fs::is_empty(Root() / "QUIB"));
}

TEST_F(InstallerKeys, ControlStringsAtThePromptAreNoKeys) {
  MakeGeneratedInstaller(5, 10);
  const struct {
    const char* name;
    const char* hex;  // the bytes sent in one write, as tmux send-keys -H takes them
  } cases[] = {
      {"OSC title ended by BEL", "1b 5d 30 3b 54 07"},
      {"OSC colour reply ended by ST", "1b 5d 31 31 3b 72 67 62 3a 30 2f 30 2f 30 1b 5c"},
      {"DCS reply", "1b 50 31 24 72 30 6d 1b 5c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pane pane(InstallerCommand(Root() / "INSTALL"));
    AtPrompt(pane);
    pane.Keys(std::string("-H ") + c.hex);
    pane.Keys("-l Z");  // the first key typed replaces the proposed path
    std::string seen;
    EXPECT_TRUE(pane.WaitForText(kPrompt + "Z ", seen)) << seen;
    pane.Keys("Escape");
    EXPECT_EQ(ExitCode(), "0");
  }
  EXPECT_EQ(MembersInstalled(), 0u);
}

}  // namespace
