// `quib packet`, `quib installer` and `quib install` run as a user runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "codec/codec.h"
#include "e2e_fixture.h"
#include "installer/image.h"

namespace {

using e2e::ShellQuote;
using installer_test::List;
namespace fs = std::filesystem;

using QuibTool = e2e::E2E;

TEST_F(QuibTool, InstallGivesTheSummaryAndAddsNothingTheSecondTime) {
  DemoCollection();
  const fs::path demo = fs::path(QUIB_SOURCE_DIR) / "demo";
  std::string out;
  ASSERT_EQ(Quib("packet " + ShellQuote((demo / "packet.manifest").string()) + " update.qib", &out),
            0);
  EXPECT_EQ(out, "update.qib: 16 members, title \"QUIB FILES AFTER : 11/30/97\"\n");
  EXPECT_TRUE(fs::exists(Root() / "update.qib"));  // created with the name as written

  // What an interrupted run of an ended process left behind goes; anything else stays.
  fs::create_directories(Root() / "QIB00001.TMP");  // process 1 still runs
  WriteText(Root() / "QIBZZZZZ.TMP" / "0001.PAS", "x");
  WriteText(Root() / "QIBZZZZY.TMP" / "KEEP.TXT", "x");
  ASSERT_EQ(Quib("install update.qib QUIB", &out), 0);
  EXPECT_EQ(out, "added 11, already present 5, removed 2\n");
  EXPECT_FALSE(fs::exists(Root() / "QIBZZZZZ.TMP"));
  EXPECT_TRUE(fs::exists(Root() / "QIBZZZZY.TMP" / "KEEP.TXT"));
  EXPECT_TRUE(fs::exists(Root() / "QIB00001.TMP"));
  ASSERT_EQ(Quib("install update.qib QUIB", &out), 0);
  EXPECT_EQ(out, "added 0, already present 16, removed 0\n");
  EXPECT_EQ(List("C:\\QUIB\\CRC.QIB").title, "CRC & CHECKSUM CALCULATION");

  // Standard error holds no progress when it is no terminal; -v gives a line per member there,
  // -q leaves out the summary too.
  struct Case {
    std::string options;
    std::vector<std::string> outLines, errLines;
  } cases[] = {
      {"", {"added 0, already present 16, removed 0"}, {}},
      {"-q ", {}, {}},
      {"--quiet ", {}, {}},
      {"-v ",
       {"added 0, already present 16, removed 0"},
       {"Removing obsolete snippets", "    1/16 ", "   16/16 "}},
  };
  for (const Case& c : cases) {
    std::string err;
    ASSERT_EQ(Quib("install " + c.options + "update.qib QUIB", out, err), 0) << c.options;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), int(c.outLines.size())) << out;
    for (const std::string& line : c.outLines)
      EXPECT_NE(out.find(line), std::string::npos) << c.options << out;
    if (c.errLines.empty()) {
      EXPECT_EQ(err, "") << c.options;
    }
    for (const std::string& line : c.errLines)
      EXPECT_NE(err.find(line), std::string::npos) << c.options << err;
  }
  EXPECT_EQ(Quib("install -q -v update.qib QUIB", &out, true), 2);
}

TEST_F(QuibTool, InstallSkipsMembersWithoutATopicAndStillGivesTheSummary) {
  // Members whose topic file is blank or empty and whose subject is empty: their progress
  // line is the counter alone, and the members are passed over.
  const struct {
    const char* topic;
    const char* subject;
  } blanks[] = {{"", ""}, {" ", ""}, {"", " "}};
  std::vector<installer_test::Member> members;
  int n = 0;
  for (const auto& b : blanks) {
    installer_test::Member m;
    m.name = "000" + std::to_string(++n) + ".PAS";
    m.data = "blank " + std::to_string(n) + "\r\n";
    m.topic = b.topic;
    m.subject = b.subject;
    members.push_back(m);
  }
  members.push_back({"0009.PAS", "kept\r\n", 0, "DOS.QIB", "A real one"});
  installer_test::MakeArchive("C:\\BLANKS.QIB", members);
  for (const bool withStderr : {false, true}) {
    std::string out;
    EXPECT_EQ(Quib("install BLANKS.QIB QUIB", &out, withStderr), 0) << out;
    EXPECT_NE(out.find(withStderr ? "added 0, already present 1, removed 0, skipped 3\n"
                                  : "added 1, already present 0, removed 0, skipped 3\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("terminate"), std::string::npos) << out;
  }
  EXPECT_EQ(List("C:\\QUIB\\DOS.QIB").names(), std::vector<std::string>{"0001.PAS"});
}

TEST_F(QuibTool, ADamagedEditionBlockIsReportedOnOneLine) {
  // A block whose check value holds but whose OBSOLETE line names a topic file with a line
  // feed and an escape in it: the message quotes the name in code-page-437 glyphs.
  const std::string body =
      "TAG 9801\r\nMONTH 41\r\nOBSOLETE DOS\n\x1b[2J.QIB 12345678\r\nEND QUIB EDITION\r\n";
  char first[40];
  std::snprintf(
      first, sizeof first, "QUIB EDITION 1 %04X %08X\r\n", static_cast<unsigned>(30 + body.size()),
      static_cast<unsigned>(codec::Crc32Update(
          codec::kCrc32Init, reinterpret_cast<const uint8_t*>(body.data()), body.size())));
  installer_test::MakeArchive("C:\\INNER.QIB", {{"A.PAS", "a\r\n"}});
  std::vector<uint8_t> packet(first, first + 30);
  packet.insert(packet.end(), body.begin(), body.end());
  const std::vector<uint8_t> inner = ReadBytes(Root() / "INNER.QIB");
  packet.insert(packet.end(), inner.begin(), inner.end());
  WriteBytes(Root() / "PKT.QIB", packet);
  for (const std::string command : {"install PKT.QIB QUIB", "test PKT.QIB"}) {
    std::string out;
    EXPECT_EQ(Quib(command, &out, true), 1) << command;
    EXPECT_NE(out.find("edition block damaged: bad topic file name 'DOS\u25D9\u2190[2J.QIB'\n"),
              std::string::npos)
        << command << ": " << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << command;
  }
}

TEST_F(QuibTool, InstallFailsClearly) {
  DemoCollection();
  const fs::path demo = fs::path(QUIB_SOURCE_DIR) / "demo";
  ASSERT_EQ(Quib("packet " + ShellQuote((demo / "packet.manifest").string()) + " UPDATE.QIB"), 0);
  std::string out;
  // Every message reads "quib: FILE: message", without the installer's "ERROR : ".
  const std::pair<std::string, std::string> cases[] = {
      {"install UPDATE.QIB NOWHERE", "quib: NOWHERE: no such directory\n"},
      {"install UPDATE.QIB QUIB/DOS.QIB", "quib: QUIB/DOS.QIB: not a directory\n"},
      {"install MISSING.QIB QUIB", "quib: MISSING.QIB: File not found\n"},
  };
  for (const auto& [args, message] : cases) {
    EXPECT_EQ(Quib(args, &out, true), 1) << args;
    EXPECT_EQ(out, message) << args;
  }

  auto bytes = ReadBytes(Root() / "UPDATE.QIB");
  bytes[size_t(bytes[0]) + 2 + 20] ^= 0x5A;  // inside the first member's data
  WriteBytes(Root() / "UPDATE.QIB", bytes);
  EXPECT_EQ(Quib("install UPDATE.QIB QUIB", &out, true), 1);
  EXPECT_EQ(
      out.rfind("quib: UPDATE.QIB: Bad CRC, file is probably corrupted (while installing ", 0), 0u)
      << out;
  EXPECT_EQ(out.find("ERROR : "), std::string::npos) << out;
  EXPECT_NE(out.find("added 0, already present 0, removed 2"), std::string::npos) << out;
}

TEST_F(QuibTool, PacketReportsEveryManifestErrorAndWritesNothing) {
  WriteText(Root() / "a.pas", "x\r\n");
  WriteText(Root() / "bad.manifest",
            "title: T\n\nfile: a.pas\ntopic: DOS.QIB\nsubject: one\ncolour: red\n\nfile: b.pas\n");
  std::string out;
  EXPECT_EQ(Quib("packet bad.manifest OUT.QIB", &out, true), 1);
  EXPECT_EQ(out,
            "bad.manifest:3: record has no 'date'\n"
            "bad.manifest:6: unknown key 'colour'\n"
            "bad.manifest:8: cannot read 'b.pas'\n"
            "bad.manifest:8: record has no 'topic'\n"
            "bad.manifest:8: record has no 'subject'\n"
            "bad.manifest:8: record has no 'date'\n");
  EXPECT_FALSE(fs::exists(Root() / "OUT.QIB"));
  EXPECT_EQ(Quib("packet", &out, true), 2);
}

TEST_F(QuibTool, InstallerCarriesThePacketBehindTheProgramImage) {
  const fs::path demo = fs::path(QUIB_SOURCE_DIR) / "demo";
  ASSERT_EQ(Quib("packet " + ShellQuote((demo / "packet.manifest").string()) + " UPDATE.QIB"), 0);
  std::string out;
  ASSERT_EQ(Quib("installer --program " + ShellQuote(QUIBINST_BIN) + " UPDATE.QIB INST", &out), 0);
  const installer::ImageSizes program = installer::ReadImageSizeHost(QUIBINST_BIN);
  EXPECT_EQ(program.imageSize, program.fileSize);
  const installer::ImageSizes inst = installer::ReadImageSize("C:\\INST");
  EXPECT_EQ(inst.imageSize, program.fileSize);
  EXPECT_EQ(inst.fileSize - inst.imageSize, int64_t(fs::file_size(Root() / "UPDATE.QIB")));
  EXPECT_NE(fs::status(Root() / "INST").permissions() & fs::perms::owner_exec, fs::perms::none);

  // No larger than the stripped program plus the packet: no debug sections ride along.
  if (e2e::Run("command -v strip >/dev/null") == 0) {
    const fs::path stripped = Ctl() / "quibinst.stripped";
    ASSERT_EQ(
        e2e::Run("strip -o " + ShellQuote(stripped.string()) + " " + ShellQuote(QUIBINST_BIN)), 0);
    EXPECT_LE(fs::file_size(Root() / "INST"),
              fs::file_size(stripped) + fs::file_size(Root() / "UPDATE.QIB"));
  }

  // An installer given as the program contributes only its image.
  ASSERT_EQ(Quib("installer --program INST UPDATE.QIB INST2"), 0);
  EXPECT_EQ(ReadBytes(Root() / "INST2"), ReadBytes(Root() / "INST"));

  // Without --program, quibinst is taken from beside quib.
  ASSERT_EQ(Quib("installer UPDATE.QIB INST3"), 0);
  EXPECT_EQ(ReadBytes(Root() / "INST3"), ReadBytes(Root() / "INST"));

  // A quib without quibinst beside it takes the one on the PATH, and says so when there is
  // none, pointing at --program.
  fs::create_directories(Ctl() / "bin");
  fs::copy_file(QUIB_BIN, Ctl() / "bin" / "quib");
  fs::permissions(Ctl() / "bin" / "quib", fs::perms::owner_all, fs::perm_options::add);
  auto lonelyQuib = [&](const std::string& path, const std::string& target) {
    return "cd " + ShellQuote(Root().string()) + " && env PATH=" + ShellQuote(path) +
           " QUIB_DRIVES=" + ShellQuote(DriveMap()) + " " +
           ShellQuote((Ctl() / "bin" / "quib").string()) + " installer UPDATE.QIB " + target;
  };
  const std::string programDir = fs::path(QUIBINST_BIN).parent_path().string();
  ASSERT_EQ(e2e::Run(lonelyQuib("/nowhere:" + programDir, "INST5"), &out, true), 0) << out;
  EXPECT_EQ(ReadBytes(Root() / "INST5"), ReadBytes(Root() / "INST"));
  EXPECT_EQ(e2e::Run(lonelyQuib("/nowhere", "INST4"), &out, true), 1);
  EXPECT_EQ(out, "quib: " + (Ctl() / "bin" / "quibinst").string() +
                     ": not found beside quib or on the PATH; name the installer program with "
                     "--program\n");
  EXPECT_EQ(Quib("installer --program NOPE UPDATE.QIB INST4", &out, true), 1);
  EXPECT_EQ(out, "quib: NOPE: File not found\n");
  EXPECT_FALSE(fs::exists(Root() / "INST4"));
}

TEST_F(QuibTool, PacketAndInstallerNeverWriteOverTheirInputs) {
  WriteText(Root() / "a.pas", "x\r\n");
  const std::string manifest =
      "title: T\n\nfile: a.pas\ntopic: DOS.QIB\nsubject: one\ndate: 1997-11-01\n";
  WriteText(Root() / "p.manifest", manifest);
  ASSERT_EQ(Quib("packet p.manifest P.QIB"), 0);
  const auto packet = ReadBytes(Root() / "P.QIB");
  fs::create_symlink("a.pas", Root() / "link.pas");
  struct Case {
    std::string args, message;
  };
  const Case cases[] = {
      {"packet p.manifest p.manifest", "quib: p.manifest: is the manifest itself"},
      {"packet p.manifest ./P.MANIFEST", "quib: ./P.MANIFEST: is the manifest itself"},
      {"packet p.manifest a.pas", "quib: a.pas: is the snippet file a.pas of line 3"},
      {"packet p.manifest link.pas", "quib: link.pas: is the snippet file a.pas of line 3"},
      {"installer --program " + ShellQuote(QUIBINST_BIN) + " P.QIB P.QIB",
       "quib: P.QIB: is the packet itself"},
      {"installer --program " + ShellQuote(QUIBINST_BIN) + " P.QIB " + ShellQuote(QUIBINST_BIN),
       "is the installer program itself"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(Quib(c.args, &out, true), 1) << c.args;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.args << ": " << out;
  }
  EXPECT_EQ(ReadBytes(Root() / "p.manifest"),
            std::vector<uint8_t>(manifest.begin(), manifest.end()));
  EXPECT_EQ(ReadBytes(Root() / "a.pas").size(), 3u);
  EXPECT_EQ(ReadBytes(Root() / "P.QIB"), packet);
  const installer::ImageSizes program = installer::ReadImageSizeHost(QUIBINST_BIN);
  EXPECT_EQ(program.imageSize, program.fileSize);
}

TEST_F(QuibTool, InstallerRefusesAPacketThatIsNoArchiveOrHasNoMembers) {
  WriteText(Root() / "TEXT", "root:x:0:0:root:/root:/bin/sh\n");
  WriteBytes(Root() / "EMPTY.QIB", {0});
  for (const std::string packet : {"TEXT", "EMPTY.QIB", "MISSING.QIB"}) {
    std::string out;
    EXPECT_EQ(Quib("installer --program " + ShellQuote(QUIBINST_BIN) + " " + packet + " INST", &out,
                   true),
              1)
        << packet;
    EXPECT_EQ(out.rfind("quib: " + packet + ": ", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_FALSE(fs::exists(Root() / "INST")) << packet;
  }
}

TEST_F(QuibTool, HelpTextsFitEightyColumns) {
  for (const std::string cmd : {"packet", "installer", "install"}) {
    std::string out;
    EXPECT_EQ(Quib(cmd + " --help", &out), 0) << cmd;
    EXPECT_EQ(out.rfind("Usage: quib " + cmd + " ", 0), 0u) << out;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
      EXPECT_LE(line.size(), 79u) << cmd << ": " << line;
  }
}

}  // namespace

namespace {

std::vector<std::string> TreeOf(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root))
    names.push_back(fs::relative(e.path(), root).string());
  std::sort(names.begin(), names.end());
  return names;
}

// quibinst's information options answer on standard output under the program's own name and
// touch nothing: no terminal, no settings file, no walk.  A program named READER would read and
// write READER.INI; it does neither here.
TEST_F(QuibTool, QuibinstAnswersHelpAndVersionAndTouchesNothing) {
  fs::copy_file(QUIBINST_BIN, Root() / "READER");
  const std::vector<std::string> before = TreeOf(Root());
  struct Case {
    std::string option, start;
  } cases[] = {{"--help", "Usage: READER [DIR | --help | --version]\n"},
               {"-h", "Usage: READER [DIR | --help | --version]\n"},
               {"--version", "READER (quibinst "}};
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(e2e::Run("cd " + ShellQuote(Root().string()) + " && env QUIB_DRIVES=" +
                           ShellQuote(DriveMap()) + " ./READER " + c.option + " </dev/null",
                       &out),
              0)
        << c.option;
    EXPECT_EQ(out.rfind(c.start, 0), 0u) << out;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
      EXPECT_LE(line.size(), 79u) << line;
  }
  EXPECT_EQ(TreeOf(Root()), before);
}

}  // namespace

namespace {

// In a terminal, work that runs longer than the progress delay (a second; tests set it with
// QUIB_TEST_PROGRESS_AFTER_MS) shows a progress line on standard error, erased before the
// summary; shorter work shows none.  Everything the run writes to the terminal is logged
// through tmux, so no drawing is missed between two looks at the screen.
TEST_F(QuibTool, AProgressLineOnlyForLongWorkInATerminal) {
  if (!e2e::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const fs::path demo = fs::path(QUIB_SOURCE_DIR) / "demo";
  ASSERT_EQ(Quib("packet " + ShellQuote((demo / "packet.manifest").string()) + " UPDATE.QIB"), 0);
  const std::string summary = "added 16, already present 0, removed 0";
  // The terminal's output, from a pane whose command waits until the log is in place.
  auto terminalOutput = [&](const std::string& env, const std::string& dir) {
    const fs::path log = Ctl() / "terminal.log", ready = Ctl() / "ready";
    fs::remove(Ctl() / "rc");
    fs::remove(ready);
    fs::create_directories(Root() / dir);
    e2e::Pane pane("while [ ! -e " + ShellQuote(ready.string()) + " ]; do sleep 0.05; done; " +
                   env + " " + QuibCommand("install UPDATE.QIB " + dir) + "; echo $? > " +
                   ShellQuote((Ctl() / "rc").string()));
    pane.Tmux("pipe-pane -t t " + ShellQuote("cat > " + ShellQuote(log.string())));
    WriteText(ready, "");
    EXPECT_EQ(ExitCode(), "0") << env;
    // tmux hands the pane's output to the logger on its own time: wait until the summary,
    // the run's last words, has reached the log.
    std::string text;
    for (int waited = 0; waited < 30000; waited += 20) {
      std::ifstream in(log, std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), {});
      if (text.find(summary) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return text;
  };
  // Short work: a delay far beyond the run, so that a loaded machine cannot make the run
  // long enough to earn a progress line.
  std::string out = terminalOutput("export QUIB_TEST_PROGRESS_AFTER_MS=600000;", "ONE");
  EXPECT_NE(out.find(summary), std::string::npos) << out;
  EXPECT_EQ(out.find("/16 "), std::string::npos) << out;
  out = terminalOutput("export QUIB_TEST_PROGRESS_AFTER_MS=0;", "TWO");
  EXPECT_NE(out.find("\r\033[K    1/16 "), std::string::npos) << out;
  EXPECT_NE(out.find("\r\033[K   16/16 "), std::string::npos) << out;
  EXPECT_NE(out.find("\r\033[K" + summary), std::string::npos) << out;
}

}  // namespace
