// How the programs end as a shell sees them: quib dies by Ctrl-C's signal, so that a loop
// around it stops at the first Ctrl-C; the installer says on standard error what it did once
// its full screen is gone, takes a directory to propose and answers --help and --version under
// its own name with the edition it carries.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>

#include "e2e_fixture.h"
#include "platform/locks.h"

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

  // The command that runs an installer in the pane from `cwd` (drive C: is Root()), its
  // standard error into Ctl()/err and its exit code into Ctl()/rc.
  std::string InstallerIn(const fs::path& cwd, const fs::path& program,
                          const std::string& args = "", const std::string& quib = "C:\\QUIB") {
    fs::remove(Ctl() / "rc");
    return "cd " + ShellQuote(cwd.string()) + " && env " + InstallerEnv() +
           " QUIB_DRIVES=" + ShellQuote(DriveMap()) + " QUIB=" + ShellQuote(quib) + " " +
           ShellQuote(program.string()) + " " + args + " 2>" +
           ShellQuote((Ctl() / "err").string()) + "; echo $? > " +
           ShellQuote((Ctl() / "rc").string());
  }
  // What the installer said on standard error, once it has ended.
  std::string Said() {
    ExitCode();
    std::ifstream in(Ctl() / "err", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string AtPrompt(Pane& pane, const std::string& proposed = "C:\\QUIB\\") {
    std::string seen;
    EXPECT_TRUE(pane.WaitForText(" QUIB Files Path : " + proposed, seen)) << seen;
    return seen;
  }

  // The spool directories quib makes for standard input ("quib-XXXXXX") in `tmp`.
  static int SpoolDirectories(const fs::path& tmp) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(tmp))
      n += e.path().filename().string().rfind("quib-", 0) == 0;
    return n;
  }
};

// Endings that need no terminal.
class QuibEndings : public e2e::E2E {};

// Standard output that cannot be written (a full device) is said once, and the extraction
// stops there: every later member would meet the same device.
TEST_F(QuibEndings, ExtractionToAFullDeviceSaysSoOnceAndStops) {
  std::string files;
  for (int i = 1; i <= 40; ++i) {
    WriteText(Root() / ("F" + std::to_string(i) + ".PAS"), "line " + std::to_string(i) + "\r\n");
    files += " F" + std::to_string(i) + ".PAS";
  }
  ASSERT_EQ(Quib("add T.QIB" + files), 0);
  std::string out, err;
  EXPECT_EQ(Quib("extract -p T.QIB >/dev/full", out, err), 1);
  EXPECT_EQ(err, std::string("quib: standard output: ") + std::strerror(ENOSPC) + "\n");
}

// An install refused because another update holds the collection says why and counts nothing.
TEST_F(QuibEndings, ARefusedInstallSaysWhyAndPrintsNoCounts) {
  const fs::path demo = fs::path(QUIB_SOURCE_DIR) / "demo";
  ASSERT_EQ(Quib("packet " + ShellQuote((demo / "packet.manifest").string()) + " UPDATE.QIB"), 0);
  platform::DirectoryLock lock;
  ASSERT_EQ(lock.Lock("C:\\QUIB", false), 0);
  std::string out, err;
  EXPECT_EQ(Quib("install UPDATE.QIB QUIB", out, err), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err.rfind("quib: QUIB: another update is running on C:\\QUIB", 0), 0u) << err;
  lock.Unlock();
  EXPECT_EQ(Quib("install UPDATE.QIB QUIB", out, err), 0);
  EXPECT_EQ(out, "added 16, already present 0, removed 0\n");
}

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

TEST_F(Endings, TheInstallerSaysWhatItDidForEachEnding) {
  DemoCollection();
  DemoInstaller();
  const std::string where = (Root() / "QUIB").string() + " (C:\\QUIB\\)";
  const struct {
    const char* name;
    const char* typed;  // tmux keys at the prompt
    const char* last;   // the key that ends the prompt
    std::string line;   // what it says on standard error
  } cases[] = {
      {"left", "", "Escape",
       "INSTALL: nothing done: the path prompt was left without confirming\n"},
      {"no such path", "-l 'c:\\nowhere'", "Enter",
       "INSTALL: nothing done: C:\\NOWHERE does not exist\n"},
      {"installed", "", "Enter",
       "INSTALL: added 11, already present 5, removed 2 in " + where + "\n"},
      {"again", "", "Enter", "INSTALL: added 0, already present 16, removed 0 in " + where + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pane pane(InstallerIn(Root(), Root() / "INSTALL"));
    AtPrompt(pane);
    if (*c.typed != '\0') pane.Keys(c.typed);
    pane.Keys(c.last);
    EXPECT_EQ(ExitCode(), "0");
    EXPECT_EQ(Said(), c.line);
  }
}

TEST_F(Endings, TheInstallerSaysWhereEscStoppedIt) {
  const int kMembers = 3000;
  MakeInstaller(GenerateManifest("big.manifest", kMembers, "BIG"), Root() / "BIG.QIB",
                Root() / "INSTALL");
  Pane pane(InstallerIn(Root(), Root() / "INSTALL"));
  AtPrompt(pane);
  const pid_t pid = pane.Program("INSTALL");
  ASSERT_GT(pid, 0);
  pane.Keys("Enter");
  std::string seen;
  ASSERT_TRUE(pane.WaitForText("Generated snippet", seen)) << seen;
  ::kill(pid, SIGSTOP);
  pane.Keys("Escape");
  ::kill(pid, SIGCONT);
  EXPECT_EQ(ExitCode(), "0");
  const std::string said = Said();
  std::smatch m;
  ASSERT_TRUE(
      std::regex_match(said, m,
                       std::regex("INSTALL: stopped by Esc after ([0-9]+) of 3000 members: "
                                  "added ([0-9]+), already present 0, removed 0 in (.*)\n")))
      << said;
  EXPECT_EQ(m[1], m[2]);  // every member visited was new
  EXPECT_LT(std::stoi(m[1]), kMembers);
  EXPECT_EQ(m[3], (Root() / "QUIB").string() + " (C:\\QUIB\\)");
}

TEST_F(Endings, TheInstallerNamesTheDataFileItCannotWriteAndWhy) {
  DemoInstaller();
  const fs::path dir = Root() / "RO";
  fs::create_directories(dir);
  const bool mounted =
      ::geteuid() == 0 && ::mount("tmpfs", dir.c_str(), "tmpfs", MS_RDONLY, "size=65536") == 0;
  if (::geteuid() == 0 && !mounted) GTEST_SKIP() << "no read-only directory for root here";
  if (!mounted) fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  const std::string reason = mounted ? "Read-only file system" : "Permission denied";
  {
    Pane pane(InstallerIn(dir, Root() / "INSTALL"));
    std::string seen;
    EXPECT_TRUE(pane.WaitForText("QUIB9711.DDD could not be written", seen)) << seen;
    pane.Keys("Enter");
    EXPECT_EQ(ExitCode(), "1");
    EXPECT_EQ(Said(), "INSTALL: cannot write the data file " + (dir / "QUIB9711.DDD").string() +
                          ": " + reason +
                          " (the installer copies its packet there, into the current directory: "
                          "run it from a directory you may write to)\n");
  }
  if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
  fs::permissions(dir, fs::perms::owner_all);
}

TEST_F(Endings, TheInstallerProposesTheDirectoryItIsGiven) {
  DemoInstaller();
  fs::create_directories(Root() / "ELSE" / "COLL");
  Pane pane(InstallerIn(Root(), Root() / "INSTALL", ShellQuote((Root() / "ELSE/COLL").string())));
  AtPrompt(pane, "C:\\ELSE\\COLL\\");
  pane.Keys("Enter");
  EXPECT_EQ(ExitCode(), "0");
  EXPECT_NE(Said().find("INSTALL: added 16, already present 0, removed 0 in " +
                        (Root() / "ELSE/COLL").string()),
            std::string::npos);
  EXPECT_TRUE(fs::exists(Root() / "ELSE" / "COLL" / "DOS.QIB"));
  std::string out;
  EXPECT_EQ(e2e::Run(ShellQuote((Root() / "INSTALL").string()) + " --bogus", &out, true), 1);
  EXPECT_EQ(out, "INSTALL: unknown option '--bogus'; see INSTALL --help\n");
}

TEST_F(Endings, TheInstallerTellsItsOwnNameAndTheEditionItCarries) {
  // A December edition made from the November manifest with a tag and month of its own.
  const fs::path demo = fs::path(QUIB_SOURCE_DIR) / "demo";
  ASSERT_EQ(Quib("packet " + ShellQuote((demo / "december.manifest").string()) + " DEC.QIB"), 0);
  ASSERT_EQ(Quib("installer --program " + ShellQuote(QUIBINST_BIN) + " DEC.QIB QUIB9712"), 0);
  std::string out;
  ASSERT_EQ(e2e::Run("cd " + ShellQuote(Root().string()) + " && ./QUIB9712 --version", &out), 0);
  EXPECT_EQ(out, std::string("QUIB9712 (quibinst ") + QUIB_VERSION +
                     "), carrying the edition 9712 (December, 1997)\n");
  ASSERT_EQ(e2e::Run("cd " + ShellQuote(Root().string()) + " && ./QUIB9712 --help", &out), 0);
  EXPECT_EQ(out.rfind("Usage: QUIB9712 [DIR | --help | --version]\n", 0), 0u) << out;
  EXPECT_NE(out.find("This installer carries the edition 9712 (December, 1997).\n"),
            std::string::npos)
      << out;
}

}  // namespace
