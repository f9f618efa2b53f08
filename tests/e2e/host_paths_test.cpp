// Any host path, whatever its letters or length: every quib command in directories whose names
// hold letters code page 437 has or lacks, and many archives in deep directories in one run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace {

using e2e::ShellQuote;
namespace fs = std::filesystem;

using HostPaths = e2e::E2E;

// Directory names: letters code page 437 lacks (shown under an alias), letters it has only in
// small or only in capital form, and letters it has in both.
const std::vector<std::string> kNames = {"\u00C1",
                                         "\u00C2",
                                         "\u00C3",
                                         "\u00C4",
                                         "\u00C5",
                                         "\u00C6",
                                         "\u00C8",
                                         "\u00C9",
                                         "\u00CA",
                                         "\u00CB",
                                         "\u00CC",
                                         "\u00CD",
                                         "\u00D1",
                                         "\u00D3",
                                         "\u00D4",
                                         "\u00D5",
                                         "\u00D6",
                                         "\u00D8",
                                         "\u00E0",
                                         "\u00E1",
                                         "\u00E2",
                                         "\u00E3",
                                         "\u00E4",
                                         "\u00E6",
                                         "\u00E7",
                                         "\u20AC",
                                         "\u0142",
                                         "\u0151",
                                         "\u0416",
                                         "\u6587",
                                         "\u65E5\u672C\u8A9E",
                                         "S\u00E3o",
                                         "\u00F6",
                                         "\u00FC",
                                         "\u00E9",
                                         "\u00DF",
                                         "\u00F1",
                                         "Bj\u00F6rn",
                                         "Jos\u00E9",
                                         "a b"};

TEST_F(HostPaths, EveryCommandWorksInDirectoriesWithAnyLetters) {
  WriteText(Root() / "f.pas", "program f;\r\nbegin\r\nend.\r\n");
  WriteText(Root() / "g.pas", "program g;\r\nbegin\r\nend.\r\n");
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name);
    const fs::path dir = Root() / "t" / name;
    fs::create_directories(dir / "out");
    const std::string d = ShellQuote("t/" + name);
    std::string out, err;
    auto ok = [&](const std::string& args) {
      EXPECT_EQ(Quib(args, out, err), 0) << args << "\n" << err;
      EXPECT_EQ(err, "") << args;
    };
    ok("add --topic DOS.QIB --subject S " + d + "/n.qib f.pas");
    ok("add --topic DOS.QIB " + d + "/n.qib " + d + "/../../g.pas");
    ok("list " + d + "/n.qib");
    EXPECT_NE(out.find("F.PAS"), std::string::npos) << out;
    ok("test " + d + "/n.qib");
    ok("title " + d + "/n.qib 'MY TOPIC'");
    ok("title " + d + "/n.qib");
    EXPECT_EQ(out, "MY TOPIC\n");
    ok("extract -d " + d + "/out " + d + "/n.qib");
    EXPECT_TRUE(fs::exists(dir / "out" / "F.PAS"));
    ok("install " + d + "/n.qib " + d + "/out");
    EXPECT_EQ(out, "added 2, already present 0, removed 0\n");
    EXPECT_TRUE(fs::exists(dir / "out" / "DOS.QIB"));
    fs::copy_file(Root() / "f.pas", dir / "s.pas", fs::copy_options::overwrite_existing);
    WriteText(dir / "m.txt",
              "title: T\n\nfile: s.pas\ntopic: CRT.QIB\nsubject: S\ndate: 1997-11-01 10:00:00\n");
    ok("packet " + d + "/m.txt " + d + "/p.qib");
    ok("install " + d + "/p.qib " + d + "/out");
    EXPECT_TRUE(fs::exists(dir / "out" / "CRT.QIB"));
    ok("delete " + d + "/n.qib F.PAS");
    // A new archive under a name with such letters is made under that name.
    ok("add " + ShellQuote("t/" + name + "/" + name + ".qib") + " f.pas");
    EXPECT_TRUE(fs::exists(dir / (name + ".qib")));
  }
  // Directories whose names differ in case or accent only: each command works in its own.
  for (const char* name : {"Foo", "FOO", "foo", "Jose", "Jos\u00E9", "JOS\u00C9"})
    fs::create_directories(Root() / "same" / name);
  for (const char* name : {"Foo", "FOO", "foo", "Jose", "Jos\u00E9", "JOS\u00C9"}) {
    std::string out, err;
    const std::string archive = ShellQuote(std::string("same/") + name + "/n.qib");
    EXPECT_EQ(Quib("add " + archive + " f.pas", out, err), 0) << name << err;
    EXPECT_TRUE(fs::exists(Root() / "same" / name / "n.qib")) << name;
    EXPECT_EQ(Quib("test " + archive, out, err), 0) << name << err;
  }
  // A member named with such a letter is written under that letter's host (UTF-8) name.
  WriteText(Root() / "b\u00E4r.pas", "bear\r\n");
  fs::create_directories(Root() / "x");
  std::string out, err;
  ASSERT_EQ(Quib("add u.qib " + ShellQuote("b\u00E4r.pas"), out, err), 0) << err;
  ASSERT_EQ(Quib("extract -d x u.qib", out, err), 0) << err;
  EXPECT_TRUE(fs::exists(Root() / "x" / "B\u00C4R.PAS"));
}

// Archives about 230 characters deep, each under a directory of its own, all in one run; and
// files from as many deep directories side by side in one add.
TEST_F(HostPaths, ManyArchivesInManyDeepDirectoriesInOneRun) {
  WriteText(Root() / "f.pas", "program f;\r\nbegin\r\nend.\r\n");
  std::string archives, sources;
  for (int i = 1; i <= 40; ++i) {
    const std::string n = std::to_string(100 + i);
    const fs::path dir = Root() / std::string(60, 'd').replace(0, 3, n) / std::string(60, 'e') /
                         std::string(60, 'f') / ("dir" + n);
    fs::create_directories(dir);
    ASSERT_EQ(Quib("add " + ShellQuote((dir / "a.qib").string()) + " f.pas"), 0) << i;
    archives += " " + ShellQuote((dir / "a.qib").string());
    const fs::path side =
        Root() / "side" / std::string(100, 's') / std::string(60, 't') / (std::string(40, 'u') + n);
    WriteText(side / ("s" + n + ".pas"), "snippet " + n + "\r\n");
    sources += " " + ShellQuote((side / ("s" + n + ".pas")).string());
  }
  std::string out, err;
  EXPECT_EQ(Quib("test" + archives, out, err), 0) << err;
  EXPECT_NE(out.find("40 archives, 40 members: all sound"), std::string::npos) << out;
  EXPECT_EQ(err, "");
  EXPECT_EQ(Quib("list" + archives, out, err), 0) << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(Quib("add many.qib" + sources, out, err), 0) << err;
  EXPECT_EQ(Quib("list many.qib", out, err), 0) << err;
  EXPECT_NE(out.find("S140.PAS"), std::string::npos) << out;
}

// QUIB as a host path with such letters, or too deep for a DOS path: the installer proposes
// that directory in the path field, shown in code page 437 (or under its alias), and Enter
// installs there.  A QUIB that names no directory is said on the terminal.
TEST_F(HostPaths, TheInstallerTakesQuibWhateverItsLettersOrLength) {
  if (!e2e::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  MakeInstaller(GenerateManifest("m.manifest", 3, "T"), Root() / "P.QIB", Root() / "INSTALL");
  struct Case {
    std::string dir;    // below C:\C
    std::string shown;  // the path field's text after C:\C\, or a part of it for an alias
  } cases[] = {
      {"Bj\u00F6rn/quib", "BJ\u00D6RN\\QUIB\\"},
      {"Jos\u00E9/quib", "JOS\u00C9\\QUIB\\"},
      {"\u00C4/quib", "\u00C4\\QUIB\\"},
      // u-acute has no capital in code page 437: upper-casing drops the accent, as DOS does.
      {"M\u00FAsica/quib", "MUSICA\\QUIB\\"},
      {"S\u00E3o/quib", "SAO~"},
      {"\u20AC/quib", "E~"},
      {"\u65E5\u672C\u8A9E/quib", "___~"},
      {"\u0416/quib", "ZH~"},
      {std::string(120, 'd') + "/" + std::string(100, 'e') + "/quib", ":\\QUIB\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    const fs::path dir = Root() / "C" / c.dir;
    fs::create_directories(dir);
    e2e::Pane pane(InstallerCommand(Root() / "INSTALL", dir.string()));
    std::string seen;
    ASSERT_TRUE(pane.WaitForText(" QUIB Files Path : ", seen)) << seen;
    EXPECT_NE(seen.find(c.shown), std::string::npos) << seen;
    if (c.dir.size() < 100) {
      EXPECT_NE(seen.find(" QUIB Files Path : C:\\C\\"), std::string::npos) << seen;
    }
    pane.Keys("Enter");
    EXPECT_EQ(ExitCode(), "0");
    for (const char* topic : {"CRT.QIB", "DIRS.QIB", "FILES.QIB"})
      EXPECT_TRUE(fs::exists(dir / topic)) << topic;
  }
  // A QUIB that names no directory: the search that follows is no surprise.
  const std::string nowhere = (Root() / "nowhere").string();
  e2e::Pane pane(InstallerCommand(Root() / "INSTALL", nowhere));
  std::string seen;
  ASSERT_TRUE(pane.WaitForText(" QUIB Files Path : ", seen)) << seen;
  pane.Keys("Escape");
  EXPECT_EQ(ExitCode(), "0");
  EXPECT_TRUE(pane.WaitForText("quibinst: QUIB=", seen)) << seen;
  EXPECT_NE(seen.find("names no directory"), std::string::npos) << seen;
}

// The directory given as quibinst's argument, whatever its letters or length, and one that
// lies on no drive of the drive map: the path field offers it, and Enter installs there.
TEST_F(HostPaths, TheInstallerTakesItsDirectoryArgumentWhateverItsLettersOrLength) {
  if (!e2e::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  MakeInstaller(GenerateManifest("m.manifest", 3, "T"), Root() / "P.QIB", Root() / "INSTALL");
  const fs::path outside =
      fs::path(::testing::TempDir()) / ("quib-outside-" + std::to_string(::getpid())) / "S\u00E3o";
  const fs::path dirs[] = {
      Root() / "C" / "Jos\u00E9" / "quib",
      Root() / "C" / std::string(120, 'd') / std::string(100, 'e') / "quib",
      outside,
  };
  for (const fs::path& dir : dirs) {
    SCOPED_TRACE(dir.string());
    fs::create_directories(dir);
    e2e::Pane pane(InstallerCommand(Root() / "INSTALL", "", "", ShellQuote(dir.string())));
    std::string seen;
    ASSERT_TRUE(pane.WaitForText(" QUIB Files Path : ", seen)) << seen;
    pane.Keys("Enter");
    EXPECT_EQ(ExitCode(), "0");
    for (const char* topic : {"CRT.QIB", "DIRS.QIB", "FILES.QIB"})
      EXPECT_TRUE(fs::exists(dir / topic)) << topic << "\n" << seen;
  }
  std::error_code ignored;
  fs::remove_all(outside.parent_path(), ignored);
}

}  // namespace
