// `make install` as cmake --install runs it: the stripped programs, the man pages, the bash
// completion and the highlighting definitions under a staging DESTDIR, and the installed quib
// working with the installed quibinst.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "tests/common/shell.h"
#include "tests/serve/serve_fixture.h"
#include "tests/serve/server_process.h"

namespace {

namespace fs = std::filesystem;
using quibtest::ShellQuote;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, with no error, so a check that some text is absent needs a separate check that the file
// exists.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The redirection is appended to the command text, so in a chain such as "a && b" it covers the
// last command alone; a script passed as one quoted argument to bash -c is covered whole.
int RunCommand(const std::string& command, std::string& out) {
  return quibtest::RunShell(command + " 2>&1", out);
}

bool Have(const std::string& program) {
  std::string out;
  // With the appended redirection this becomes ">/dev/null 2>&1", which silences both streams and
  // leaves the exit status as the answer.
  return RunCommand("command -v " + program + " >/dev/null", out) == 0;
}

// The install runs once for the whole suite and the tests share its tree. Tests that need files of
// their own put them in subdirectories of the stage, so that the teardown removes them too.
class Install : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string tmpl = (fs::temp_directory_path() / "quib-install-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so the stage path may be taken from it after
    // the call and not before.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    stage_ = tmpl;
    std::string out;
    // DESTDIR is put in front of the prefix, so /opt/quib lands in the stage's opt/quib. Prefix()
    // spells out the same path and must change together with this option.
    ASSERT_EQ(
        RunCommand("DESTDIR=" + ShellQuote(stage_.string()) + " " + ShellQuote(QUIB_CMAKE) +
                       " --install " + ShellQuote(QUIB_BUILD_DIR) + " --prefix /opt/quib --strip",
                   out),
        0)
        << out;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    fs::remove_all(stage_, ec);
  }
  static fs::path Prefix() { return stage_ / "opt" / "quib"; }
  static std::string ManPage(const std::string& name) {
    return ReadText(Prefix() / "share" / "man" / "man1" / (name + ".1"));
  }

  static fs::path stage_;
};

fs::path Install::stage_;

TEST_F(Install, PutsStrippedProgramsManPagesAndTheCompletionUnderThePrefix) {
  for (const char* program : {"quib", "quibinst", "quibread"}) {
    const fs::path p = Prefix() / "bin" / program;
    // This must be fatal: a missing program would read as empty text below and pass both searches
    // for section names.
    ASSERT_TRUE(fs::is_regular_file(p)) << p;
    EXPECT_EQ(access(p.c_str(), X_OK), 0) << p;
    // No symbol table and no debug sections are left in a stripped program.
    const std::string bytes = ReadText(p);
    // An ELF file stores its section names as plain text, so searching the raw bytes is enough and
    // no ELF parser is needed.
    EXPECT_EQ(bytes.find(".symtab"), std::string::npos) << program;
    EXPECT_EQ(bytes.find(".debug_info"), std::string::npos) << program;
  }
  for (const char* page : {"quib", "quibinst", "quibread"})
    EXPECT_NE(ManPage(page).find(".SH EXIT STATUS"), std::string::npos) << page;
  for (const char* completion : {"quib", "quibread"}) {
    EXPECT_TRUE(
        fs::is_regular_file(Prefix() / "share" / "bash-completion" / "completions" / completion))
        << completion;
  }
  for (const char* definition : {"tpascal.lang", "qbasic.lang", "masm.lang"})
    EXPECT_TRUE(fs::is_regular_file(Prefix() / "share" / "quib" / "highlight" / definition))
        << definition;
}

TEST_F(Install, TheManPagesFormatWithoutWarnings) {
  for (const char* page : {"quib", "quibinst", "quibread"}) {
    const fs::path p = Prefix() / "share" / "man" / "man1" / (std::string(page) + ".1");
    std::string out;
    if (Have("groff")) {
      // The -z option suppresses the formatted page and -ww turns on all warnings. A warning need
      // not change groff's exit status, so the captured output must be empty as well.
      EXPECT_EQ(RunCommand("groff -man -ww -z " + ShellQuote(p.string()), out), 0) << out;
      EXPECT_EQ(out, "") << page;
    } else if (Have("mandoc")) {
      // With -W warning, mandoc reports warnings through its exit status, so the status alone
      // decides here.
      EXPECT_EQ(RunCommand("mandoc -T lint -W warning " + ShellQuote(p.string()), out), 0) << out;
    } else {
      GTEST_SKIP() << "neither groff nor mandoc to check the man pages with";
    }
  }
}

// Every command and every option that `quib help COMMAND` names is described in quib(1).
TEST_F(Install, TheManPageDescribesEveryCommandAndOption) {
  const std::string page = ManPage("quib");
  const std::string quib = (Prefix() / "bin" / "quib").string();
  std::string help;
  ASSERT_EQ(RunCommand(ShellQuote(quib) + " --help", help), 0);
  // Matches a line indented by two blanks: a name, further names after commas, then a description
  // starting in lower case. Group 1 keeps the first name, so a line such as "  list, l  show"
  // would yield "list".
  const std::regex commandLine("\n  ([a-z]+)(, [a-z]+)* +[a-z]");
  std::set<std::string> commands;
  for (std::sregex_iterator it(help.begin(), help.end(), commandLine), end; it != end; ++it)
    commands.insert((*it)[1]);
  // Guards the loop below: if the layout of the help changed and the pattern matched nothing, the
  // loop would check nothing and still pass.
  ASSERT_GE(commands.size(), 9u) << help;
  for (const std::string& command : commands) {
    // The trailing blank ends the name; without it the entry for "installer" would satisfy the
    // search for "install".
    EXPECT_NE(page.find(".BR " + command + " "), std::string::npos) << command;
    std::string text;
    ASSERT_EQ(RunCommand(ShellQuote(quib) + " help " + command, text), 0);
    // An option counts at the start of the text or after a blank, bracket, bar or parenthesis, so
    // the hyphen inside a word is passed over. "[-q|--quiet]" yields "-q" and "--quiet".
    const std::regex option("(^|[ \\[|(])(--?[a-z][a-z-]*)");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) {
      // The page writes hyphens in options as escaped minus signs, so "--keep" is looked up as
      // "\-\-keep".
      std::string roff = std::regex_replace((*it)[2].str(), std::regex("-"), "\\-");
      EXPECT_NE(page.find(roff), std::string::npos) << command << ": " << (*it)[2];
    }
  }
  for (const char* word : {"QUIB_DRIVES", "TMPDIR", "PATH"})
    EXPECT_NE(page.find(".B " + std::string(word)), std::string::npos) << word;
  // The manifest format is installed as a page of its own, and quib(1) points to it.
  EXPECT_NE(
      ReadText(Prefix() / "share" / "man" / "man5" / "quib-manifest.5").find(".SH TOPIC FILES"),
      std::string::npos);
  EXPECT_NE(page.find(".BR quib-manifest (5)"), std::string::npos);
  for (const char* word : {"QUIB_DRIVES", "QUIB", "NO_COLOR", "QUIB_SOUND", "READER.INI"})
    EXPECT_NE(ManPage("quibinst").find(word), std::string::npos) << word;
  // quibread(1) names every setting it reads and where the shared file lives.
  for (const char* word : {"COLOR", "43/50", "SORT", "TEXTEXT", "EXTRACTDIR", "PRINTER", "QUIBDIR",
                           "QUIBADDS", "SHOWSTATS", "XDG_CONFIG_HOME", "READ"})
    EXPECT_NE(ManPage("quibread").find(word), std::string::npos) << word;
}

TEST_F(Install, TheCompletionCompletesCommandsAndOptions) {
  if (!Have("bash")) GTEST_SKIP() << "no bash";
  const fs::path completion = Prefix() / "share" / "bash-completion" / "completions" / "quib";
  struct Case {
    // Pasted unquoted into a bash array, so the shell splits it into words; quotes inside it hold
    // a name with blanks together, and '' stands for an empty word.
    std::string words;
    // Position of the word being completed, counted from 0 at "quib" itself.
    int index;
    std::string expected;
  } cases[] = {
      {"quib ex", 1, "extract"},
      {"quib in", 1, "installer install index"},
      {"quib extract --ke", 2, "--keep --key"},
      {"quib install -", 2, "-q --quiet -v --verbose --help"},
      {"quib help pa", 2, "packet"},
  };
  for (const Case& c : cases) {
    std::string out;
    // Imitates what bash does on Tab: it fills COMP_WORDS and COMP_CWORD, calls the function and
    // reads COMPREPLY. The path is quoted for the inner script, then the script for the outer
    // shell. The replies are joined in the order given, so these cases check order too.
    ASSERT_EQ(RunCommand("bash -c " + ShellQuote("source " + ShellQuote(completion.string()) +
                                                 "; COMP_WORDS=(" + c.words +
                                                 "); COMP_CWORD=" + std::to_string(c.index) +
                                                 "; _quib; echo \"${COMPREPLY[*]}\""),
                         out),
              0)
        << out;
    EXPECT_EQ(out, c.expected + "\n") << c.words;
  }

  // Files: names with blanks come back whole; a command that takes an archive is offered
  // archives (and installers) and directories only, in any case of the extension.
  const fs::path files = stage_ / "files";
  fs::create_directories(files / "sub dir");
  for (const char* name : {"my notes.qib", "A.LZH", "foo.lib", "b.pas", "quib9712", "x.qzh"})
    std::ofstream(files / name) << "x";
  // In "--dir = ''" the equals sign is a word of its own, as bash splits it while completing, so
  // the value is word 4. In the "-d 'sub dir' ''" case word 4 is the option's value, and word 5
  // must still be offered archives.
  const Case fileCases[] = {
      {"quib list ''", 2, "A.LZH|my notes.qib|quib9712|sub dir"},
      {"quib l my", 2, "my notes.qib"},
      {"quib x -F -d 'sub dir' ''", 5, "A.LZH|my notes.qib|quib9712|sub dir"},
      {"quib add A.LZH ''", 3, "A.LZH|b.pas|foo.lib|my notes.qib|quib9712|sub dir|x.qzh"},
      {"quib install quib9712 ''", 3, "sub dir"},
      {"quib extract --dir = ''", 4, "sub dir"},
      {"quib x --fo", 2, "--folders"},
      {"quib help to", 2, "topics"},
      {"quib ''", 1,
       "--help|--version|a|add|d|delete|e|extract|help|index|install|installer|l|list|packet|"
       "search|serve|t|test|title|v|x"},
  };
  for (const Case& c : fileCases) {
    std::string out;
    ASSERT_EQ(
        RunCommand("cd " + ShellQuote(files.string()) + " && bash -c " +
                       ShellQuote("source " + ShellQuote(completion.string()) + "; COMP_WORDS=(" +
                                  c.words + "); COMP_CWORD=" + std::to_string(c.index) +
                                  "; _quib; printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C "
                                  "sort | paste -sd'|'"),
                   out),
        0)
        << out;
    EXPECT_EQ(out, c.expected + "\n") << c.words;
  }
}

// The installed quib finds the installed quibinst by itself, and its installers are the
// stripped program plus the packet.
TEST_F(Install, TheInstalledQuibMakesInstallersWithTheInstalledQuibinst) {
  const fs::path work = stage_ / "work";
  fs::create_directories(work);
  std::ofstream(work / "a.pas") << "x\r\n";
  std::ofstream(work / "p.manifest")
      << "title: T\n\nfile: a.pas\ntopic: DOS.QIB\nsubject: one\ndate: 1997-11-01\n";
  const std::string quib = (Prefix() / "bin" / "quib").string();
  std::string out;
  // With PATH pointing nowhere, a quibinst elsewhere on the machine cannot be picked up by a PATH
  // search; quib itself is started by its full path.
  ASSERT_EQ(RunCommand("cd " + ShellQuote(work.string()) + " && env PATH=/nowhere " +
                           ShellQuote(quib) + " packet p.manifest p.qib && env PATH=/nowhere " +
                           ShellQuote(quib) + " installer p.qib inst",
                       out),
            0)
      << out;
  // The sizes must add up exactly, so any padding or extra record between program and packet would
  // fail here.
  EXPECT_EQ(fs::file_size(work / "inst"),
            fs::file_size(Prefix() / "bin" / "quibinst") + fs::file_size(work / "p.qib"));
}

// The installed quib serve finds the installed highlighting definitions beside itself.
TEST_F(Install, TheInstalledServerHighlightsWithTheInstalledDefinitions) {
  const std::string quib = (Prefix() / "bin" / "quib").string();
  servetest::Collection collection;
  collection.Make(quib);
  // Set before the server starts, so that a child process inherits it and the cache stays under
  // the collection's own root.
  setenv("XDG_CACHE_HOME", (collection.Root() / "cache").c_str(), 1);
  servetest::ServerProcess server;
  // Port 0 lets the system choose a free port, so parallel runs do not collide; the request below
  // asks the server object which one it got.
  ASSERT_TRUE(server.Start(quib, {"-d", collection.Dir().string(), "--port", "0"}))
      << server.Output();
  const std::string page = servetest::BodyOf(servetest::Get(server.Port(), "/t/DOS.QIB/60"));
  EXPECT_NE(page.find("<span class=\"keyword\">uses</span>"), std::string::npos) << page;
  // The server is stopped before the collection it serves is removed.
  server.Stop(SIGINT);
  collection.Remove();
}

}  // namespace
