// quib as scripts use it on what the installer makes: installers read as archives, listings,
// extraction from an installed collection, the man pages' examples.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/categories.h"
#include "e2e_fixture.h"

namespace {

using e2e::ShellQuote;
namespace fs = std::filesystem;

using QuibCli = e2e::E2E;

// An installer is its packet to every command that reads: list, test, extract, install.
TEST_F(QuibCli, AnInstallerIsAnArchiveToEveryReadingCommand) {
  const fs::path demo = fs::path(QUIB_SOURCE_DIR) / "demo";
  MakeInstaller(demo / "december.manifest", Root() / "DEC.QIB", Root() / "quib9712");
  std::string out, err;
  ASSERT_EQ(Quib("list quib9712", out, err), 0) << err;
  std::string packet;
  ASSERT_EQ(Quib("list DEC.QIB", packet, err), 0);
  // The packet's listing, then what carries it, and its edition.
  EXPECT_EQ(out.substr(0, out.find("Installer:")), packet.substr(0, packet.find("Edition:")));
  EXPECT_NE(out.find("\nInstaller: program of "), std::string::npos) << out;
  EXPECT_NE(out.find("\nEdition: 9712 (December, 1997)\n"), std::string::npos) << out;
  ASSERT_EQ(Quib("test quib9712", out, err), 0) << err;
  EXPECT_NE(out.find("Edition block 9712: Ok"), std::string::npos) << out;
  fs::create_directories(Root() / "X");
  ASSERT_EQ(Quib("extract -d X quib9712", out, err), 0) << err;
  EXPECT_FALSE(fs::is_empty(Root() / "X"));

  fs::create_directories(Root() / "A");
  fs::create_directories(Root() / "B");
  ASSERT_EQ(Quib("install quib9712 A", out, err), 0) << err;
  EXPECT_EQ(out, "added 5, already present 0, removed 0\n");
  ASSERT_EQ(Quib("install - B < DEC.QIB", out, err), 0) << err;
  EXPECT_EQ(Collection("A"), Collection("B"));

  // It cannot be changed: its packet is changed and the installer made again.
  const std::vector<uint8_t> before = ReadBytes(Root() / "quib9712");
  WriteText(Root() / "n.pas", "x");
  for (const char* change : {"add quib9712 n.pas", "delete quib9712 '*'", "title quib9712 T"}) {
    EXPECT_EQ(Quib(change, out, err), 1) << change;
    EXPECT_EQ(err,
              "quib: quib9712: an installer cannot be changed; change its packet and make the "
              "installer again\n")
        << change;
  }
  EXPECT_EQ(ReadBytes(Root() / "quib9712"), before);
}

// Members of an installed collection, all named 0001.PAS, 0002.PAS, ..., chosen by subject or
// key, and topic files extracted into one directory kept apart.
TEST_F(QuibCli, ExtractChoosesBySubjectOrKeyAndKeepsTopicFilesApart) {
  DemoCollection();
  DemoInstaller();
  std::string out, err;
  ASSERT_EQ(Quib("install INSTALL QUIB", out, err), 0) << err;
  ASSERT_EQ(Quib("list -l QUIB/STRINGS.QIB", out, err), 0) << err;
  const size_t trim = out.find("Trim leading");
  ASSERT_NE(trim, std::string::npos) << out;
  std::smatch found;
  const std::string line = out.substr(out.rfind('\n', trim) + 1, trim);
  ASSERT_TRUE(std::regex_search(line, found, std::regex(":[0-9][0-9] ([0-9A-F]{8}) "))) << line;
  const std::string key = found[1];
  struct Case {
    std::string select;
    int code;
    std::string first;  // what standard output begins with, or standard error
  } cases[] = {
      {"-s 'trim*'", 0, "{ TRIM.PAS"},
      {"--subject='TRIM LEADING*'", 0, "{ TRIM.PAS"},
      {"--key " + key, 0, "{ TRIM.PAS"},
      {"--key=" + key + " -s 'Trim*'", 0, "{ TRIM.PAS"},
      {"-s 'nothing*'", 1, "quib: QUIB/STRINGS.QIB: no member's subject matches 'nothing*'\n"},
      {"--key 1", 1, "quib: QUIB/STRINGS.QIB: no member has the key 00000001\n"},
      {"--key xyz", 2, "quib extract: --key: expects 1 to 8 hex digits\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Quib("extract -p --text " + c.select + " QUIB/STRINGS.QIB", out, err), c.code)
        << c.select;
    EXPECT_EQ((c.code == 0 ? out : err).substr(0, c.first.size()), c.first) << c.select << err;
  }

  fs::create_directories(Root() / "OUT");
  for (const char* topic : {"STRINGS", "DOS", "MATH"})
    ASSERT_EQ(Quib("x -F -d OUT QUIB/" + std::string(topic) + ".QIB", out, err), 0) << err;
  for (const char* topic : {"STRINGS", "DOS", "MATH"})
    EXPECT_TRUE(fs::exists(Root() / "OUT" / topic / "0002.PAS")) << topic;
  // Several topic files in one run, named by a quoted wildcard: apart with -F, refused
  // without it where two members share a name.
  fs::create_directories(Root() / "ALL");
  ASSERT_EQ(Quib("x -F -d ALL 'QUIB/*.QIB'", out, err), 0) << err;
  for (const auto& topic : fs::directory_iterator(Root() / "QUIB")) {
    const std::string stem = topic.path().stem().string();
    EXPECT_TRUE(fs::is_directory(Root() / "ALL" / stem)) << stem;
  }
  fs::create_directories(Root() / "FLAT");
  EXPECT_EQ(Quib("x -d FLAT 'QUIB/*.QIB' 0002.PAS", out, err), 1);
  EXPECT_NE(err.find("FLAT/0002.PAS: written already from another member; -F keeps topic files "
                     "apart\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(Quib("x -d FLAT 'QUIB/*.QIB' NOSUCH.PAS", out, err), 1);
  EXPECT_EQ(err, "quib: QUIB/*.QIB: NOSUCH.PAS: File not found\n");
  EXPECT_EQ(Quib("x -d FLAT 'NONE/*.QIB'", out, err), 1);
  EXPECT_EQ(err, "quib: NONE/*.QIB: no archive matches\n");

  // A packet's members for several topics: one folder each.
  fs::create_directories(Root() / "PKT");
  ASSERT_EQ(Quib("x -F -d PKT INSTALL", out, err), 0) << err;
  EXPECT_TRUE(fs::exists(Root() / "PKT" / "STRINGS" / "TRIM.PAS"));
  EXPECT_TRUE(fs::exists(Root() / "PKT" / "CRC" / "CRC16.PAS"));
}

// On a terminal the listing fits its width, 80 or 200 columns, and a packet is never written
// to one.
TEST_F(QuibCli, ListFitsTheTerminalAndAPacketIsNotWrittenToOne) {
  if (!e2e::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  const fs::path demo = fs::path(QUIB_SOURCE_DIR) / "demo";
  std::string out, err;
  ASSERT_EQ(
      Quib("packet " + ShellQuote((demo / "packet.manifest").string()) + " UPDATE.QIB", out, err),
      0)
      << err;
  const std::string quib =
      "env -u COLUMNS QUIB_DRIVES=" + ShellQuote(DriveMap()) + " " + ShellQuote(QUIB_BIN) + " ";
  const std::string done = (Ctl() / "done").string();
  e2e::Pane pane("cd " + ShellQuote(Root().string()) + " && " + quib +
                 "list -l UPDATE.QIB > /dev/tty; stty cols 200; " + quib +
                 "list -l UPDATE.QIB > /dev/tty; stty cols 80; " + quib + "packet " +
                 ShellQuote((demo / "packet.manifest").string()) + " -; echo rc=$?; touch " +
                 ShellQuote(done));
  e2e::WaitForFile(Ctl() / "done");
  std::string seen;
  ASSERT_TRUE(pane.WaitForText("rc=2", seen)) << seen;
  // The lines as the terminal got them, wrapped lines joined.
  std::vector<std::string> lines;
  std::istringstream in(pane.Tmux("capture-pane -p -J -S - -t t"));
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  const std::string subject = "Replace every occurrence of a substring";
  size_t narrow = 0, wide = 0;
  for (const std::string& line : lines) {
    if (line.rfind("REPLSTR.PAS", 0) != 0) continue;
    (narrow == 0 ? narrow : wide) = line.size();
    EXPECT_EQ(line.find(subject) != std::string::npos, narrow != 0 && wide != 0) << line;
  }
  EXPECT_LE(narrow, 80u);
  EXPECT_GT(wide, 80u);
  EXPECT_LE(wide, 200u);
  EXPECT_NE(
      seen.find("quib packet: refusing to write a packet to a terminal; name OUT or redirect"),
      std::string::npos)
      << seen;
}

// The demo in a pipe ('make demo | tee log') says that it installs with quib install instead
// of the installer, and what changed fits an 80 x 25 screen: one line per snippet.
TEST_F(QuibCli, TheDemoInAPipeSaysSoAndItsChangesFitTheScreen) {
  const fs::path repo = Root() / "repo";
  fs::create_directories(repo);
  fs::copy(fs::path(QUIB_SOURCE_DIR) / "demo", repo / "demo", fs::copy_options::recursive);
  for (const char* month : {"november", "december"}) {
    std::string out;
    ASSERT_EQ(e2e::Run(ShellQuote((repo / "demo" / "run-demo").string()) + " " +
                           ShellQuote(QUIB_BUILD_DIR) + " " + month + " </dev/null | cat",
                       &out, true),
              0)
        << out;
    EXPECT_NE(out.find("is not a terminal, so the installer's screen cannot run: installing\n"
                       "   with 'quib install' instead"),
              std::string::npos)
        << out;
    const std::string changes = out.substr(out.find("== What changed"));
    std::vector<std::string> lines;
    std::istringstream in(changes);
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    EXPECT_LE(lines.size(), 24u) << changes;
    for (const std::string& line : lines)
      EXPECT_LE(line.size(), 80u) << line;
    EXPECT_NE(
        changes.find(month == std::string("november")
                         ? "CRC.QIB (new)       + 0001.PAS  CRC-16 of a memory block or a file\n"
                         : "SOUND.QIB (new)     + 0001.PAS  Tones and a short tune on the PC "
                           "speaker\n"),
        std::string::npos)
        << changes;
  }
}

// The command lines of a man page's EXAMPLES, as a shell reads them.
std::vector<std::string> ManExamples(const std::string& page) {
  std::ifstream in(fs::path(QUIB_SOURCE_DIR) / "dist" / page);
  std::vector<std::string> lines;
  bool inExamples = false, inBlock = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".SH", 0) == 0) inExamples = line == ".SH EXAMPLES";
    if (!inExamples) continue;
    if (line == ".nf") inBlock = true;
    if (line == ".fi") inBlock = false;
    if (!inBlock || line.rfind(".", 0) == 0) continue;
    for (size_t at; (at = line.find("\\-")) != std::string::npos;)
      line.replace(at, 2, "-");
    lines.push_back(line);
  }
  return lines;
}

// Every example of quib(1) and quib-manifest(5), run as written in a shell whose home holds a
// collection, on the collection the example's installer filed into: each line succeeds and does
// what it says.
TEST_F(QuibCli, TheManPagesExamplesRunOnACollectionTheInstallerMade) {
  std::vector<std::string> lines = ManExamples("quib.1");
  ASSERT_GE(lines.size(), 8u);
  for (const std::string& line : ManExamples("quib-manifest.5"))
    lines.push_back(line);
  DemoCollection("home/quib");
  const fs::path work = Root() / "work", demo = fs::path(QUIB_SOURCE_DIR) / "demo";
  fs::create_directories(work);
  fs::create_directories(Root() / "bin");
  WriteText(Root() / "bin" / "less", "#!/bin/sh\nexec cat \"$@\"\n");  // a pager that ends
  fs::permissions(Root() / "bin" / "less", fs::perms::owner_all);
  const std::string env =
      "export HOME=" + ShellQuote((Root() / "home").string()) +
      " QUIB_DRIVES=" + ShellQuote(DriveMap()) + " PATH=" +
      ShellQuote((Root() / "bin").string() + ":" + fs::path(QUIB_BIN).parent_path().string()) +
      ":\"$PATH\"; cd " + ShellQuote(work.string()) + "; ";
  // November's and December's manifests are the demo's, their snippets in src/ (the examples
  // make snippets/).
  fs::copy(demo / "snippets", work / "src", fs::copy_options::recursive);
  for (const auto& [from, to] : {std::pair{"packet.manifest", "november.manifest"},
                                 std::pair{"december.manifest", "december.manifest"}}) {
    std::ifstream in(demo / from);
    std::string manifest((std::istreambuf_iterator<char>(in)), {});
    for (size_t at; (at = manifest.find("snippets/")) != std::string::npos;)
      manifest.replace(at, 9, "src/");
    WriteText(work / to, manifest);
  }
  std::string all;
  for (const std::string& line : lines) {
    std::string out;
    EXPECT_EQ(e2e::Run("bash -c " + ShellQuote(env + line), &out, true), 0) << line << "\n" << out;
    all += out;
  }
  EXPECT_NE(all.find("Installer: program of "), std::string::npos) << all;
  EXPECT_NE(all.find("{ TRIM.PAS"), std::string::npos) << all;
  EXPECT_NE(all.find("members: all sound"), std::string::npos) << all;
  EXPECT_TRUE(fs::exists(work / "snippets" / "STRINGS" / "0001.PAS"));
  EXPECT_TRUE(fs::exists(work / "snippets" / "CRC" / "0001.PAS"));
  EXPECT_TRUE(fs::exists(Root() / "home" / "quib" / "SOUND.QIB"));  // December's
  std::string out, err;
  ASSERT_EQ(Quib("installer --show work/quib9801", out, err), 0) << err;
  EXPECT_NE(out.find("Edition: 9801 (January, 1998)\nObsolete: none\n"), std::string::npos) << out;
}

// quib-manifest(5) lists the topic files with their titles as the installer's table has them,
// and so does quib help topics.
TEST_F(QuibCli, TheManifestPageAndHelpTopicsHoldTheCategoryTable) {
  std::string roff, text;
  for (std::string_view name : catalog::TopicFileNames()) {
    const std::string title = catalog::CategoryTitle(name);
    roff += ".TP\n.B " + std::string(name) + "\n" + title + "\n";
    text += "  " + std::string(name) + std::string(14 - name.size(), ' ') + title + "\n";
  }
  std::ifstream in(fs::path(QUIB_SOURCE_DIR) / "dist" / "quib-manifest.5");
  const std::string page((std::istreambuf_iterator<char>(in)), {});
  const std::string begin = ".\\\" BEGIN TOPICS\n", end = ".\\\" END TOPICS\n";
  const size_t from = page.find(begin), to = page.find(end);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  EXPECT_EQ(page.substr(from + begin.size(), to - from - begin.size()), roff);
  std::string out, err;
  ASSERT_EQ(Quib("help topics", out, err), 0) << err;
  EXPECT_EQ(out.substr(out.find("\n\n") + 2), text);
  EXPECT_EQ(catalog::TopicFileNames().size(), 60u);
}

}  // namespace
