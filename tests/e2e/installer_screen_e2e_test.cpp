// What the user of the installer sees while it works: the installer runs in a real terminal
// (tmux) with everything it sends logged (pipe-pane) and replayed, and is stopped (SIGSTOP) in
// the middle of its long steps to read the screen as it stands then.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "archive/format.h"
#include "e2e_fixture.h"
#include "installer/dialogue.h"
#include "terminal_log.h"
#include "tests/common/archive_bytes.h"

namespace {

using e2e::Pane;
using e2e::ShellQuote;
namespace fs = std::filesystem;

const std::string kShadeFill = "\u2592";  // the gauge's filled cells (B1h)
const std::string kObsoleteNotice = " ..  Updating/Deleteing Obsolete Items ..";
const std::string kProgressTitle = " Update QUIB : QUIB9711 ";
const std::string kProbeNotice = ".. Finding QUIB path ";

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Tells when a file of a given name is created in a directory.
class CreationWatch {
 public:
  explicit CreationWatch(const fs::path& dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, dir.c_str(), IN_CREATE);
  }
  ~CreationWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  CreationWatch(const CreationWatch&) = delete;
  CreationWatch& operator=(const CreationWatch&) = delete;

  // Waits up to `ms` for the next creation of `name`.
  bool Next(const std::string& name, int ms = 20000) {
    alignas(inotify_event) char buf[4096];
    for (int left = ms; left > 0; left -= 50) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->len > 0 && name == e->name) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return false;
  }

 private:
  int fd_;
};

class InstallerScreen : public e2e::E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    if (!e2e::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }

  fs::path Log() const { return Ctl() / "terminal.log"; }

  // The installer's command, started only once the pane's output is logged.
  std::string GatedCommand(const fs::path& program) {
    return "while [ ! -e " + ShellQuote((Ctl() / "go").string()) + " ]; do sleep 0.02; done; " +
           InstallerCommand(program);
  }
  // Logs the pane's output, lets the command go and returns the installer's process id.
  pid_t StartLogged(Pane& pane) {
    pane.Tmux("pipe-pane -o -t t " + ShellQuote("cat >> " + ShellQuote(Log().string())));
    WriteText(Ctl() / "go", "");
    return pane.Program("INSTALL");
  }
  // The log so far, once the pane has passed on all the program wrote (the log holds `until`
  // and has not grown for a while).
  std::string FinishedLog(const std::string& until = "") {
    std::string last = ReadText(Log()), now;
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      now = ReadText(Log());
      if (now == last && now.find(until) != std::string::npos) break;
      last = now;
    }
    return now;
  }
  // What the program sends last: it leaves the alternate screen.
  static constexpr const char* kLeftAlternateScreen = "\x1b[?1049l";

  // Puts `copies` large members in front of a topic file's members, so that every rewrite of
  // it takes a while.
  void Enlarge(const std::string& topic, int copies) {
    std::string text;
    uint32_t x = 1997;
    while (text.size() < 1000000) {
      x = x * 1103515245u + 12345u;
      text += static_cast<char>(' ' + (x >> 16) % 95);
    }
    WriteText(Root() / "BIG.PAS", text);
    ASSERT_EQ(Quib("add BIG.QIB BIG.PAS"), 0);
    const std::vector<uint8_t> big = ReadBytes(Root() / "BIG.QIB");
    fs::remove(Root() / "BIG.PAS");
    fs::remove(Root() / "BIG.QIB");
    const size_t memberEnd = big.size() - archive::kTrailerSize - 1;  // before the end byte
    std::vector<uint8_t> bytes;
    for (int i = 0; i < copies; ++i)
      bytes.insert(bytes.end(), big.begin(), big.begin() + static_cast<long>(memberEnd));
    std::vector<uint8_t> old = ReadBytes(Root() / "QUIB" / topic);
    archivetest::PatchTrailer(old, [copies](archive::Trailer& t) {
      t.SetMemberCount(static_cast<uint16_t>(t.MemberCount() + copies));
    });
    bytes.insert(bytes.end(), old.begin(), old.end());
    WriteBytes(Root() / "QUIB" / topic, bytes);
  }

  // The screen of the stopped process, once tmux has shown all it was sent; `ready` says when.
  std::string StoppedScreen(Pane& pane, const std::function<bool(const std::string&)>& ready) {
    std::string seen;
    pane.WaitFor(ready, seen, 30000);
    return seen;
  }

  // Stops the installer once the next rewrite of QUIB\DOS.QIB has begun; true when the stop
  // landed inside it (its new file is still there).
  bool StopInsideTheNextRewrite(CreationWatch& watch, pid_t pid) {
    EXPECT_TRUE(watch.Next("DOS.)2(")) << "no rewrite of DOS.QIB began";
    ::kill(pid, SIGSTOP);
    return fs::exists(Root() / "QUIB" / "DOS.)2(");
  }

  // One logged run of the demo's installer over a collection whose DOS.QIB takes a while to
  // rewrite, stopped inside each of its first two rewrites of DOS.QIB to read the screen.
  // `caught` tells whether both stops landed inside their rewrite (only then are both screens
  // checked); `log` is all the run sent to its terminal.
  void RunStoppedInsideTheRewrites(const std::string& lastLine, bool& caught, std::string& log) {
    fs::remove_all(Root() / "QUIB");
    fs::remove(Log());
    fs::remove(Ctl() / "go");
    fs::remove(Root() / "INSTALL");
    DemoCollection();
    DemoInstaller();
    Enlarge("DOS.QIB", 24);
    Pane pane(GatedCommand(Root() / "INSTALL"));
    const pid_t pid = StartLogged(pane);
    ASSERT_GT(pid, 0);
    std::string seen;
    ASSERT_TRUE(pane.WaitForText(" QUIB Files Path : C:\\QUIB\\", seen)) << seen;
    CreationWatch watch(Root() / "QUIB");
    pane.Keys("Enter");

    // The removal rewrites DOS.QIB first: the progress window and its notice are up meanwhile.
    const bool inRemoval = StopInsideTheNextRewrite(watch, pid);
    if (inRemoval) {
      const std::string screen = StoppedScreen(pane, [&](const std::string& s) {
        return pane.Row(s, 17).find(kObsoleteNotice) != std::string::npos;
      });
      EXPECT_NE(pane.Row(screen, 15).find(kProgressTitle), std::string::npos) << screen;
      EXPECT_NE(pane.Row(screen, 17).find(kObsoleteNotice), std::string::npos) << screen;
    }
    ::kill(pid, SIGCONT);

    // The pass decides every member, then writes each topic file it touched: while DOS.QIB is
    // written, the last member's line, counter and full gauge are up.
    const bool inWriting = StopInsideTheNextRewrite(watch, pid);
    if (inWriting) {
      const std::string screen = StoppedScreen(pane, [&](const std::string& s) {
        return pane.Row(s, 16).find(lastLine) != std::string::npos;
      });
      EXPECT_NE(pane.Row(screen, 16).find(lastLine), std::string::npos) << screen;
      EXPECT_NE(pane.Row(screen, 16).find("Time : 00:0"), std::string::npos) << screen;
      EXPECT_EQ(Count(pane.Row(screen, 17), kShadeFill), 64) << screen;
    }
    ::kill(pid, SIGCONT);
    EXPECT_EQ(ExitCode(), "0");
    log = FinishedLog(kLeftAlternateScreen);
    caught = inRemoval && inWriting;
  }

  // The demo packet's members in the order the installer visits them.
  std::vector<archive::MemberHeader> DemoPacket() {
    const fs::path demo = fs::path(QUIB_SOURCE_DIR) / "demo";
    EXPECT_EQ(Quib("packet " + ShellQuote((demo / "packet.manifest").string()) + " LOOK.QIB"), 0);
    std::vector<archive::MemberHeader> members = installer_test::List("C:\\LOOK.QIB").members;
    fs::remove(Root() / "LOOK.QIB");
    return members;
  }
};

TEST_F(InstallerScreen, TheRemovalAndTheLastMemberAreOnScreenWhileTopicFilesAreWritten) {
  // The log holds every frame the installer sends, its windows' animations among them: this
  // run goes at the pace a user sees, so that the replay meets the notices as they are shown.
  KeepDelays();
  const std::vector<archive::MemberHeader> packet = DemoPacket();
  ASSERT_EQ(packet.size(), 16u);
  // The last member's progress line (columns 7 on) up to the time line at column 59.
  std::string lastLine =
      installer::ProgressLine(16, packet[15].Topic(), packet[15].Subject()).substr(0, 59 - 7);
  lastLine.erase(lastLine.find_last_not_of(' ') + 1);

  // On a busy machine a stop can land after the rewrite it aims at has ended: the run is then
  // made again, a few times at most.
  bool caught = false;
  std::string log;
  for (int run = 1; run <= 5 && !caught; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    RunStoppedInsideTheRewrites(lastLine, caught, log);
    if (HasFatalFailure()) return;
  }
  ASSERT_TRUE(caught) << "no run was stopped inside both rewrites";

  // The log, replayed: every counter from 1 to 16 was shown, and the full gauge.
  e2e::TerminalReplay replay(25, 80);
  std::set<int> counters;
  bool fullGauge = false, blinkingNotice = false;
  const auto progress = [&](const e2e::TerminalReplay& r) {
    const std::string counter = r.Text(16, 7, 4);  // the counter, left-aligned in 4 cells
    const size_t end = counter.find_first_not_of("0123456789");
    if (end == 0 || counter.find_first_not_of(' ', end) != std::string::npos) return;
    counters.insert(std::stoi(counter));
    // The shade of the background fills row 17 as well: the gauge is the one under counter 16.
    if (std::stoi(counter) == 16 && Count(r.Text(17, 7, 64), kShadeFill) == 64) fullGauge = true;
  };
  replay.onSettled = [&](const e2e::TerminalReplay& r) {
    if (r.Text(11, 32, 21) == kProbeNotice && r.Blinks(11, 32, 21)) blinkingNotice = true;
    progress(r);
  };
  replay.Feed(log);
  std::set<int> all;
  for (int i = 1; i <= 16; ++i)
    all.insert(i);
  EXPECT_EQ(counters, all);
  EXPECT_TRUE(fullGauge);
  EXPECT_TRUE(blinkingNotice) << "the probe notice never arrived blinking";
}

// While the topic files are written at the end of the pass, the elapsed time goes on: every
// write is slowed down (strace delays each write call), so that writing DOS.QIB takes seconds;
// the replayed log shows the time line changing under the last member and the full gauge.
TEST_F(InstallerScreen, TheTimeLineStaysCurrentWhileTopicFilesAreWritten) {
  if (e2e::Run("strace -qq -o /dev/null true") != 0) GTEST_SKIP() << "strace cannot run here";
  DemoCollection();
  DemoInstaller();
  Enlarge("DOS.QIB", 12);
  const fs::path slow = Ctl() / "slow";
  // The leak checker of a sanitizer build cannot work under a tracer: it is left out there.
  WriteText(slow,
            "#!/bin/sh\nASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" exec strace -f -qq "
            "-o /dev/null -e trace=write -e inject=write:delay_enter=60000 " +
                ShellQuote((Root() / "INSTALL").string()) + "\n");
  fs::permissions(slow, fs::perms::owner_all);
  Pane pane(GatedCommand(slow));
  ASSERT_GT(StartLogged(pane), 0);
  std::string seen;
  ASSERT_TRUE(pane.WaitForText(" QUIB Files Path : C:\\QUIB\\", seen, 60000)) << seen;
  pane.Keys("Enter");
  EXPECT_EQ(ExitCode(), "0");
  const std::string log = FinishedLog(kLeftAlternateScreen);

  // The time lines shown while the last member and the full gauge were up.
  std::set<std::string> times;
  e2e::TerminalReplay replay(25, 80);
  replay.onSettled = [&](const e2e::TerminalReplay& r) {
    if (r.Text(16, 7, 4) == "16  " && Count(r.Text(17, 7, 64), kShadeFill) == 64)
      times.insert(r.Text(16, 59, 12));
  };
  replay.Feed(log);
  EXPECT_GE(times.size(), 2u) << "the time line stood still while the files were written";
  for (const std::string& t : times)
    EXPECT_EQ(t.rfind("Time : 00:", 0), 0u) << t;
}

// The error screen turns blink mode off for its bright backgrounds and back on when it closes:
// the terminal is sent the cells whose look changes, never a cleared screen and a full repaint.
TEST_F(InstallerScreen, TheErrorScreenSendsOnlyTheCellsItChanges) {
  DemoCollection();
  DemoInstaller();
  Pane pane(GatedCommand(Root() / "INSTALL"));
  const pid_t pid = StartLogged(pane);
  ASSERT_GT(pid, 0);
  std::string seen;
  ASSERT_TRUE(pane.WaitForText(" QUIB Files Path : C:\\QUIB\\", seen)) << seen;
  const std::string atPrompt = FinishedLog();
  ::kill(pid, SIGFPE);  // a runtime error: division by zero
  ASSERT_TRUE(pane.WaitForText("Error Description :  Division by zero", seen)) << seen;
  const std::string atErrorScreen = FinishedLog();
  pane.Keys("Enter");
  EXPECT_EQ(ExitCode(), "0");
  const std::string whole = FinishedLog(kLeftAlternateScreen);
  ASSERT_EQ(whole.compare(0, atErrorScreen.size(), atErrorScreen), 0);
  ASSERT_EQ(atErrorScreen.compare(0, atPrompt.size(), atPrompt), 0);

  e2e::TerminalReplay replay(25, 80);
  replay.Feed(atPrompt);
  const int clears = replay.Clears(), drawn = replay.CellsDrawn();
  replay.Feed(atErrorScreen.substr(atPrompt.size()));
  EXPECT_EQ(replay.Clears(), clears);
  // The window with its shadow and the prompt's blinking cells, far from the 2,000 of a repaint.
  EXPECT_LT(replay.CellsDrawn() - drawn, 1000);
  EXPECT_NE(replay.Text(14, 1).find("Error Description :  Division by zero"), std::string::npos);
  const int opened = replay.CellsDrawn();
  replay.Feed(whole.substr(atErrorScreen.size()));
  EXPECT_EQ(replay.Clears(), clears);
  EXPECT_GT(replay.CellsDrawn(), opened);
}

}  // namespace
