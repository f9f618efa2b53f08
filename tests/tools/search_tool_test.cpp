// quib index and quib search, run as a user runs them on a collection made with quib add: the
// output forms, the exit codes, what quib extract makes of search -l, and a cache that cannot
// be written.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/shell.h"

namespace {

namespace fs = std::filesystem;

// The code starts at -1, so an Outcome that no command has filled in cannot pass for exit code 0.
struct Outcome {
  int code = -1;
  std::string out, err;
};

class SearchTool : public ::testing::Test {
 protected:
  // The order matters: Quib changes into Coll() and passes cache_ in the environment, so both must
  // be set before the first AddSnippet. The cache directory is only named here, not made.
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the template has to be a writable string that
    // afterwards holds the real path.
    std::string tmpl = (fs::temp_directory_path() / "quib-search-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    base_ = tmpl;
    fs::create_directories(Coll());
    cache_ = base_ / "cache";
    AddSnippet("DOS.QIB", "0001.PAS", "Read a key", "Ann",
               "program keys;\r\nbegin\r\n  c := Get_Char;\r\nend.\r\n");
    AddSnippet("DOS.QIB", "0002.PAS", "Serial port", "Bob",
               "const Com1 = $3F8;\r\nbegin\r\n  Port[Com1] := 0;\r\nend.\r\n");
    AddSnippet("CRT.QIB", "0001.PAS", "Get_Char with echo", "Cy",
               "uses Crt;\r\nfunction Get_Char: Char;\r\nbegin\r\n  Get_Char := ReadKey;\r\n"
               "  Write(Get_Char);\r\nend;\r\n");
  }

  // The error_code overload keeps a failed cleanup from throwing out of the fixture.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  fs::path Coll() const { return base_ / "coll"; }

  // args goes to the shell unquoted, so a caller must quote anything the shell would split or
  // expand, as in '$3F8'. Standard output comes back through RunShell; standard error goes to a
  // file that each run truncates, so err holds the latest command's messages only.
  Outcome Quib(const std::string& args) const {
    const fs::path err = base_ / "stderr";
    const std::string command = "cd " + quibtest::ShellQuote(Coll().string()) +
                                " && XDG_CACHE_HOME=" + quibtest::ShellQuote(cache_.string()) +
                                " " + quibtest::ShellQuote(QUIB_BINARY) + " " + args + " 2>" +
                                quibtest::ShellQuote(err.string()) + " </dev/null";
    Outcome r;
    r.code = quibtest::RunShell(command, r.out);
    std::ifstream in(err);
    r.err.assign(std::istreambuf_iterator<char>(in), {});
    return r;
  }

  // Author and topic are not quoted and must be single shell words. A failed ASSERT returns from
  // this helper only; the caller carries on.
  void AddSnippet(const std::string& topic, const std::string& name, const std::string& subject,
                  const std::string& author, const std::string& text) {
    // The source sits beside the collection, not in it, so it is never among the files searched.
    const fs::path file = base_ / name;
    // Binary mode keeps the \r\n endings as given, and the temporary stream closes at the end of
    // the statement, before quib reads the file.
    std::ofstream(file, std::ios::binary) << text;
    const Outcome r = Quib("add --subject " + quibtest::ShellQuote(subject) + " --author " +
                           author + " " + topic + " " + quibtest::ShellQuote(file.string()));
    ASSERT_EQ(r.code, 0) << r.err;
    fs::remove(file);
  }

  fs::path base_;
  fs::path cache_;
};

TEST_F(SearchTool, OutputFormsAndExitCodes) {
  // Exit code 0 means hits, 1 none, 2 a bad query or argument. CRT.QIB comes out first although
  // DOS.QIB was added first, and from:bob, which has no text to match, shows the snippet's first
  // line.
  struct Case {
    std::string args;
    int code;
    std::string out;
  } cases[] = {
      {"search Get_Char", 0,
       "CRT.QIB:0001.PAS: Get_Char with echo: function Get_Char: Char;\n"
       "CRT.QIB:0001.PAS: Get_Char with echo:   Get_Char := ReadKey;\n"
       "CRT.QIB:0001.PAS: Get_Char with echo:   Write(Get_Char);\n"
       "DOS.QIB:0001.PAS: Read a key:   c := Get_Char;\n"},
      {"search -l get_char", 0, "CRT.QIB:0001.PAS\nDOS.QIB:0001.PAS\n"},
      {"search -n 1 -l get_char", 0, "CRT.QIB:0001.PAS\n"},
      {"search '$3F8'", 0, "DOS.QIB:0002.PAS: Serial port: const Com1 = $3F8;\n"},
      {"search from:bob", 0, "DOS.QIB:0002.PAS: Serial port: const Com1 = $3F8;\n"},
      {"search -l 'begin topic:dos'", 0, "DOS.QIB:0001.PAS\nDOS.QIB:0002.PAS\n"},
      {"search -l key:0002", 0, "DOS.QIB:0002.PAS\n"},
      {"search -l -d . readkey", 0, "./CRT.QIB:0001.PAS\n"},
      {"search nowhere", 1, ""},
      {"search 'get OR'", 2, ""},
      {"search -d missing get", 2, ""},
      {"search -n 0 get", 2, ""},
      {"search", 2, ""},
  };
  for (const Case& c : cases) {
    const Outcome r = Quib(c.args);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.args;
  }
  // OR starts after the four characters of "get ", hence column 5; the caret line has two spaces
  // of indent plus those four.
  const Outcome bad = Quib("search 'get OR'");
  EXPECT_EQ(bad.err,
            "quib search: the query is not valid at column 5: OR needs a search after it\n"
            "  get OR\n"
            "      ^\n");
}

TEST_F(SearchTool, JsonLinesCarryFieldsAndHits) {
  const Outcome r = Quib("search --json '\"Port[Com1]\"'");
  ASSERT_EQ(r.code, 0) << r.err;
  // Position 0 pins the start of the line; the expected text stops where the key's value begins,
  // leaving that value unchecked.
  EXPECT_EQ(
      r.out.find("{\"topic\":\"DOS.QIB\",\"title\":\"UNTITLED\",\"name\":\"0002.PAS\",\"key\":\""),
      0u)
      << r.out;
  EXPECT_NE(r.out.find("\"subject\":\"Serial port\",\"author\":\"Bob\",\"keywords\":\"\""),
            std::string::npos)
      << r.out;
  // The offset counts bytes from zero: 20 for the first line with its \r\n, 7 for the second, 2 of
  // indent, making 29. Line and column count from one. Length 9 covers Port[Com1 without the
  // closing bracket.
  EXPECT_NE(r.out.find("\"hits\":[{\"offset\":29,\"length\":9,\"line\":3,\"column\":3,"
                       "\"text\":\"  Port[Com1] := 0;\"}]}\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
}

TEST_F(SearchTool, ExtractTakesWhatSearchNamesPrints) {
  const Outcome names = Quib("search -l -n 1 readkey");
  ASSERT_EQ(names.out, "CRT.QIB:0001.PAS\n");
  const Outcome r = Quib("extract -p CRT.QIB:0001.PAS");
  ASSERT_EQ(r.code, 0) << r.err;
  // The tenth character is the carriage return, so this also checks that the line ending survived.
  EXPECT_EQ(r.out.substr(0, 10), "uses Crt;\r");
}

TEST_F(SearchTool, IndexSaysWhatItDidAndSearchFollowsChanges) {
  Outcome r = Quib("index");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("indexed 2 topic files (3 snippets), removed 0, unchanged 0: ", 0), 0u)
      << r.out;
  EXPECT_NE(r.out.find(cache_.string() + "/quib/words-"), std::string::npos) << r.out;
  // Naming the current directory finds the index made without an argument, so both files count as
  // unchanged.
  r = Quib("index .");
  EXPECT_EQ(r.out.rfind("indexed 0 topic files (0 snippets), removed 0, unchanged 2: ", 0), 0u)
      << r.out;
  AddSnippet("MISC.QIB", "0001.PAS", "Numbat", "Di", "numbat;\r\n");
  fs::remove(Coll() / "CRT.QIB");
  // readkey stood only in the deleted CRT.QIB, so the search must notice both the new file and the
  // missing one with no index command between.
  EXPECT_EQ(Quib("search -l numbat OR readkey").out, "MISC.QIB:0001.PAS\n");
  // The search already saved its update: DOS.QIB and MISC.QIB are the two unchanged, and nothing
  // is left to remove.
  r = Quib("index");
  EXPECT_EQ(r.out.rfind("indexed 0 topic files (0 snippets), removed 0, unchanged 2: ", 0), 0u)
      << r.out;
  EXPECT_EQ(Quib("index missing").code, 1);
  EXPECT_EQ(Quib("index a b").code, 2);
}

TEST_F(SearchTool, ACacheThatCannotBeWrittenGivesANoticeAndStillFinds) {
  std::ofstream(base_ / "plain") << "x";
  // A plain file as the cache home makes creating a directory below it fail whatever the user's
  // permissions. Quib reads cache_ on each call, so the next command sees it.
  cache_ = base_ / "plain";
  const Outcome r = Quib("search -l readkey");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "CRT.QIB:0001.PAS\n");
  EXPECT_NE(r.err.find("quib search: cannot make the cache directory"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("searching without an index"), std::string::npos) << r.err;
  EXPECT_EQ(Quib("search -q -l readkey").err, "");
}

}  // namespace
