// The terminal presenter in a real terminal: the demo program runs in a tmux pane, keys are typed
// with send-keys and the pane is read back with capture-pane.  Skipped when tmux is absent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/common/shell.h"

namespace {

namespace fs = std::filesystem;

using quibtest::ShellQuote;

std::string Capture(const std::string& cmd) {
  std::string out;
  quibtest::RunShellStatus(cmd, out);
  return out;
}

// Text with every run of blanks and line ends made one blank, so wrapped messages can be found.
std::string Squeezed(const std::string& s) {
  std::string out;
  for (char c : s) {
    bool blank = c == ' ' || c == '\n';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

// One tmux server of its own, with one session running a shell script around the demo.
class Pane {
 public:
  Pane(const std::string& demoArgs, const std::string& env, int width = 80, int height = 25) {
    static int counter = 0;
    socket_ = "quib-screen-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    dir_ = fs::temp_directory_path() / socket_;
    fs::create_directories(dir_);
    std::string before = (dir_ / "stty.before").string();
    std::string after = (dir_ / "stty.after").string();
    // The script records the terminal modes before and after the demo and leaves a mark on
    // the shell's own screen, which must be back when the demo has ended.
    std::string script = "trap : INT; stty -g > " + ShellQuote(before) +
                         "; echo BEFORE-MARK; env " + env + " " + ShellQuote(PLATFORM_DEMO) + " " +
                         demoArgs + "; echo AFTER-MARK rc=$?; " + "stty -g > " + ShellQuote(after) +
                         "; cmp -s " + ShellQuote(before) + " " + ShellQuote(after) +
                         " && echo STTY-SAME || echo STTY-DIFF; sleep 60";
    Tmux("new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) + " -s t " +
         ShellQuote("sh -c " + ShellQuote(script)));
  }
  ~Pane() {
    // tmux leaves its socket file behind when the server is killed; remove it too.
    std::string socketPath = Tmux("display-message -p '#{socket_path}'");
    while (!socketPath.empty() && socketPath.back() == '\n')
      socketPath.pop_back();
    Tmux("kill-server");
    std::error_code ec;
    if (!socketPath.empty() && socketPath.find(socket_) != std::string::npos) {
      fs::remove(socketPath, ec);
    }
    fs::remove_all(dir_, ec);
  }

  std::string Tmux(const std::string& args) {
    return Capture("tmux -L " + socket_ + " -f /dev/null " + args + " 2>&1");
  }
  std::string Screen() { return Tmux("capture-pane -p -t t"); }
  std::string ScreenWithAttrs() { return Tmux("capture-pane -p -e -t t"); }
  void Keys(const std::string& keys) { Tmux("send-keys -t t " + keys); }

  // Waits up to 30 s until the pane's text satisfies pred; returns the last text seen.
  bool WaitFor(const std::function<bool(const std::string&)>& pred, std::string& seen) {
    for (int i = 0; i < 600; ++i) {
      seen = Screen();
      if (pred(seen)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool WaitForText(const std::string& text, std::string& seen) {
    return WaitFor([&](const std::string& s) { return s.find(text) != std::string::npos; }, seen);
  }

 private:
  std::string socket_;
  fs::path dir_;
};

bool HaveTmux() {
  return std::system("tmux -V >/dev/null 2>&1") == 0;
}

const std::string kUtf8 = "LANG=C.UTF-8 LC_ALL=C.UTF-8";
const std::string kTopOfBox = "\u2554\u2550\u2550\u2550";  // the double frame's top left

// After the demo ended: the shell's screen is back, the frame gone, the modes unchanged.
std::string ExpectRestored(Pane& pane, const std::string& rc) {
  std::string seen;
  EXPECT_TRUE(pane.WaitForText("STTY-", seen)) << seen;
  EXPECT_NE(seen.find("BEFORE-MARK"), std::string::npos) << seen;
  EXPECT_NE(seen.find("AFTER-MARK rc=" + rc), std::string::npos) << seen;
  EXPECT_NE(seen.find("STTY-SAME"), std::string::npos) << seen;
  EXPECT_EQ(seen.find(kTopOfBox), std::string::npos) << seen;
  EXPECT_EQ(seen.find("ready"), std::string::npos) << seen;
  return seen;
}

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_F(Terminal, DrawsCp437AsUnicodeEchoesKeysAndRestoresTheScreen) {
  Pane pane("boxes", kUtf8);
  std::string seen;
  ASSERT_TRUE(pane.WaitForText("ready", seen)) << seen;
  EXPECT_NE(seen.find(kTopOfBox), std::string::npos) << seen;
  EXPECT_NE(seen.find("\u2551  ready"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\u2502 \u2591\u2592\u2593\u2588\u2584\u2580 \u263A\u263B\u2665"),
            std::string::npos)
      << seen;
  EXPECT_EQ(seen.find("BEFORE-MARK"), std::string::npos);  // on the alternate screen
  std::string attrs = pane.ScreenWithAttrs();
  EXPECT_NE(attrs.find("44m"), std::string::npos);  // blue background (PC colour 1)
  EXPECT_NE(attrs.find("\x1b[5m"), std::string::npos) << "blink bit while blink mode is on";

  struct Typed {
    const char* keys;
    const char* echo;
  };
  for (Typed t : {Typed{"Up", "key 200"}, Typed{"F1", "key 187"}, Typed{"End", "key 207"},
                  Typed{"BSpace", "key   8"}, Typed{"C-a", "key   1"}, Typed{"Enter", "key  13"},
                  Typed{"-l \u00e9", "key 130"}}) {
    pane.Keys(t.keys);
    EXPECT_TRUE(pane.WaitForText(t.echo, seen)) << t.keys << "\n" << seen;
  }
  pane.Keys("Escape");
  EXPECT_TRUE(pane.WaitForText("key  27", seen)) << seen;

  pane.Keys("b");  // blink mode off: the blinking text gets a bright background instead
  EXPECT_TRUE(pane.WaitForText("key  98", seen)) << seen;
  attrs = pane.ScreenWithAttrs();
  EXPECT_EQ(attrs.find("\x1b[5m"), std::string::npos) << attrs;

  pane.Keys("q");
  seen = ExpectRestored(pane, "0");
  EXPECT_NE(seen.find("demo ended"), std::string::npos) << seen;
}

TEST_F(Terminal, CtrlCAndCrashesLeaveTheTerminalAsFound) {
  struct Ending {
    const char* mode;
    const char* key;
    const char* rc;
  };
  for (Ending c : {Ending{"boxes", "C-c", "255"}, Ending{"crash", "x", "139"},
                   Ending{"terminate", "x", "134"}}) {
    Pane pane(c.mode, kUtf8);
    std::string seen;
    ASSERT_TRUE(pane.WaitForText("ready", seen)) << c.mode << "\n" << seen;
    pane.Keys(c.key);
    seen = ExpectRestored(pane, c.rc);
    if (std::string(c.key) == "C-c") {
      EXPECT_NE(seen.find("demo ended"), std::string::npos) << "the exit chain ran\n" << seen;
    }
  }
}

// The step counter of the busy demo on a screen, or -1.
int StepShown(const std::string& screen) {
  const size_t at = screen.find("step ");
  return at == std::string::npos ? -1 : std::atoi(screen.c_str() + at + 5);
}

TEST_F(Terminal, TheScreenKeepsUpWithWorkThatNeverWaits) {
  // The work's file and the stop file, in a directory of this run's own.
  std::string tmpl = (fs::temp_directory_path() / "quib-busy-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  const fs::path file = dir / "work";
  const fs::path stop = dir / "stop";
  for (const std::string& work :
       {"files " + ShellQuote(file.string()), std::string("safepoints")}) {
    SCOPED_TRACE(work);
    std::error_code ec;
    fs::remove(stop, ec);
    Pane pane("busy " + work + " " + ShellQuote(stop.string()), kUtf8);
    // The counter is on screen and climbs while the work goes on, before "done" (the first
    // wait for a key) is drawn once the work is told to stop.
    std::string seen;
    ASSERT_TRUE(pane.WaitForText("step ", seen)) << seen;
    EXPECT_EQ(seen.find("done"), std::string::npos) << seen;
    const int first = StepShown(seen);
    EXPECT_TRUE(pane.WaitFor([&](const std::string& s) { return StepShown(s) > first; }, seen))
        << seen;
    EXPECT_EQ(seen.find("done"), std::string::npos) << seen;
    std::ofstream{stop};
    EXPECT_TRUE(pane.WaitForText("done", seen)) << seen;
    pane.Keys("q");
    ExpectRestored(pane, "0");
    fs::remove(stop, ec);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST_F(Terminal, PlainAsciiWhenTheLocaleIsNotUtf8) {
  Pane pane("boxes", "LANG=C LC_ALL=C");
  std::string seen;
  ASSERT_TRUE(pane.WaitForText("ready", seen)) << seen;
  EXPECT_NE(seen.find("+========== Screen kit demo ===="), std::string::npos) << seen;
  EXPECT_NE(seen.find("|  ready"), std::string::npos) << seen;
  pane.Keys("q");
  ExpectRestored(pane, "0");
}

TEST_F(Terminal, NoColorGivesMonochrome) {
  Pane pane("boxes", kUtf8 + " NO_COLOR=1");
  std::string seen;
  ASSERT_TRUE(pane.WaitForText("ready", seen)) << seen;
  std::string attrs = pane.ScreenWithAttrs();
  EXPECT_EQ(attrs.find("44m"), std::string::npos) << attrs;
  EXPECT_NE(attrs.find("\x1b[7m"), std::string::npos) << attrs;  // grey background: reverse
  pane.Keys("q");
  ExpectRestored(pane, "0");
}

TEST_F(Terminal, The8x8FontGives50RowsOr43WhereOnlyThoseFit) {
  struct Case {
    int height;
    const char* shown;
  };
  for (Case c :
       {Case{50, "rows 50 ready"}, Case{45, "rows 43 ready"}, Case{30, "rows 25 refused"}}) {
    Pane pane("lines", kUtf8, 80, c.height);
    std::string seen;
    EXPECT_TRUE(pane.WaitForText(c.shown, seen)) << c.height << "\n" << seen;
    pane.Keys("q");
    ExpectRestored(pane, "0");
  }
}

TEST_F(Terminal, ASmallTerminalAsksToBeEnlargedAndAResizeRedraws) {
  Pane pane("boxes", kUtf8, 60, 20);
  std::string seen;
  ASSERT_TRUE(pane.WaitFor(
      [](const std::string& s) {
        return Squeezed(s).find("Please make the terminal larger.") != std::string::npos;
      },
      seen))
      << seen;
  EXPECT_NE(Squeezed(seen).find("at least 80 x 25"), std::string::npos) << seen;
  EXPECT_EQ(seen.find(kTopOfBox), std::string::npos) << seen;
  pane.Tmux("resize-window -t t -x 80 -y 25");
  ASSERT_TRUE(pane.WaitForText("ready", seen)) << seen;
  EXPECT_NE(seen.find(kTopOfBox), std::string::npos) << seen;
  EXPECT_EQ(Squeezed(seen).find("larger"), std::string::npos) << seen;
  pane.Keys("q");
  ExpectRestored(pane, "0");
}

// A program that follows the terminal's size takes every size from 80 x its minimum rows up,
// and hears of each change; the installer's fixed 80 x 25 is what `boxes` keeps above.
TEST_F(Terminal, AFollowingScreenTakesTheTerminalsSizeAndHearsOfChanges) {
  Pane pane("follow 25", kUtf8, 120, 40);
  std::string seen;
  ASSERT_TRUE(pane.WaitForText("size 120x40 ready", seen)) << seen;
  pane.Tmux("resize-window -t t -x 100 -y 30");
  ASSERT_TRUE(pane.WaitForText("size 100x30 resize", seen)) << seen;
  std::istringstream lines(seen);
  std::string line, last;
  for (int row = 1; row <= 30 && std::getline(lines, line); ++row)
    last = line;
  EXPECT_EQ(last.substr(last.size() - 1), "#") << seen;
  // Smaller than 80 x 25: the notice, then the screen again at the old size's redraw.
  pane.Tmux("resize-window -t t -x 70 -y 25");
  ASSERT_TRUE(pane.WaitFor(
      [](const std::string& s) {
        return Squeezed(s).find("at least 80 x 25") != std::string::npos;
      },
      seen))
      << seen;
  pane.Tmux("resize-window -t t -x 90 -y 26");
  ASSERT_TRUE(pane.WaitForText("size 90x26 resize", seen)) << seen;
  pane.Keys("q");
  ExpectRestored(pane, "0");
}

TEST_F(Terminal, MouseReportsArriveAsEventsInTheirPlaceAmongKeys) {
  Pane pane("follow 25", kUtf8, 80, 25);
  std::string seen;
  ASSERT_TRUE(pane.WaitForText("size 80x25 ready", seen)) << seen;
  struct Case {
    const char* bytes;  // what the terminal sends, as send-keys -H takes it
    const char* shown;
  };
  const Case cases[] = {
      {"1b 5b 3c 30 3b 31 32 3b 35 4d", "mouse press 0 5,12"},           // ESC [ < 0 ; 12 ; 5 M
      {"1b 5b 3c 30 3b 31 32 3b 35 6d", "mouse release 0 5,12"},         // ... m
      {"1b 5b 3c 36 35 3b 33 3b 34 4d", "mouse wheeldown 1 4,3"},        // 65: wheel down
      {"1b 5b 3c 36 34 3b 37 30 3b 32 34 4d", "mouse wheelup 0 24,70"},  // 64: wheel up
      {"1b 5b 3c 33 32 3b 32 3b 32 4d 78", "key 120"},                   // a drag, then x
  };
  for (const Case& c : cases) {
    pane.Tmux(std::string("send-keys -t t -H ") + c.bytes);
    EXPECT_TRUE(pane.WaitForText(c.shown, seen)) << c.shown << "\n" << seen;
  }
  pane.Keys("q");
  ExpectRestored(pane, "0");
}

}  // namespace
