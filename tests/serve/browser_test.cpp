// `quib serve` in a real browser: headless Chromium loads the topic list, a snippet and a
// search result as a user would, the script runs under the server's content security policy
// (nothing refused), and the pages' DOM holds what they show.  A screenshot of each page is
// left in the build tree (tests/serve/screenshots/) to be looked at.  Skipped when Chromium is
// not installed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/common/shell.h"
#include "tests/serve/serve_fixture.h"
#include "tests/serve/server_process.h"

namespace {

namespace fs = std::filesystem;
using quibtest::ShellQuote;

std::string Chromium() {
  for (const char* name : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
    if (access(name, X_OK) == 0) return name;
  return "";
}

class Browser : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    collection_.Make(QUIB_BIN);
    setenv("XDG_CACHE_HOME", (collection_.Root() / "cache").c_str(), 1);
  }
  static void TearDownTestSuite() { collection_.Remove(); }
  void SetUp() override {
    chromium_ = Chromium();
    if (chromium_.empty()) GTEST_SKIP() << "no chromium to load the pages in";
    ASSERT_TRUE(server_.Start(QUIB_BIN, {"-d", collection_.Dir().string(), "--port", "0"}))
        << server_.Output();
    fs::create_directories(QUIB_SCREENSHOTS);
  }

  std::string Url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(server_.Port()) + target;
  }

  // Chromium's command line for a page; its log goes to `log`.
  std::string Command(const std::string& what, const std::string& target) const {
    return ShellQuote(chromium_) + " --headless=new --no-sandbox --disable-gpu --no-first-run " +
           "--user-data-dir=" + ShellQuote((collection_.Root() / "profile").string()) +
           " --enable-logging=stderr --v=0 --hide-scrollbars --window-size=1200,900 " + what + " " +
           ShellQuote(Url(target)) + " 2>" +
           ShellQuote((collection_.Root() / "chromium.log").string());
  }

  // The DOM after the page and its script have run.
  std::string Dom(const std::string& target) {
    std::string dom;
    EXPECT_EQ(quibtest::RunShell(Command("--dump-dom", target), dom), 0) << target;
    EXPECT_EQ(Log().find("Refused to"), std::string::npos) << Log();
    return dom;
  }

  void Screenshot(const std::string& target, const std::string& name) {
    std::string path = std::string(QUIB_SCREENSHOTS) + "/" + name + ".png";
    fs::remove(path);
    std::string out;
    quibtest::RunShell(Command("--screenshot=" + ShellQuote(path), target), out);
    EXPECT_TRUE(fs::is_regular_file(path)) << Log();
    EXPECT_GT(fs::file_size(path), 10000u);
  }

  std::string Log() const {
    std::ifstream in(collection_.Root() / "chromium.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static servetest::Collection collection_;
  servetest::ServerProcess server_;
  std::string chromium_;
};

servetest::Collection Browser::collection_;

bool Holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

TEST_F(Browser, TheTopicList) {
  std::string dom = Dom("/");
  EXPECT_TRUE(Holds(dom, "<title>Topics - quib</title>")) << dom;
  EXPECT_EQ(Count(dom, "<td class=\"file\"><a href=\"/t/"), 2u);
  EXPECT_TRUE(Holds(dom, "<td class=\"title\">DOS &amp; ENVIRONMENT ROUTINES</td>"));
  Screenshot("/", "topics");
}

TEST_F(Browser, ASnippetWithItsCopyButtonAndHits) {
  const std::string target = "/t/DOS.QIB/00000060?q=DosVersion";
  std::string dom = Dom(target);
  // The script ran: the copy button is there.
  EXPECT_TRUE(Holds(dom, "<button type=\"button\" class=\"copy\">Copy</button>")) << dom;
  EXPECT_EQ(Count(dom, "<span class=\"line\" id=\"L"), 7u);
  EXPECT_TRUE(Holds(dom, "<span class=\"keyword\">uses</span>"));
  EXPECT_TRUE(Holds(dom, "<mark>DosVersion</mark>"));
  EXPECT_TRUE(Holds(dom, "Download</a>"));
  // The head that a printout repeats on every page.
  EXPECT_TRUE(Holds(dom,
                    "<div class=\"printhead\">DOS &amp; ENVIRONMENT ROUTINES (DOS.QIB) "
                    "\xC2\xB7 Get the DOS version \xC2\xB7 Ann Example \xC2\xB7 1996-03-01</div>"))
      << dom;
  Screenshot(target + "#L5", "snippet");
}

TEST_F(Browser, AHostileSnippetStaysText) {
  std::string dom = Dom("/t/DOS.QIB/00000061");
  EXPECT_FALSE(Holds(dom, "<script>alert"));
  EXPECT_FALSE(Holds(dom, "<img"));
  EXPECT_TRUE(Holds(dom, "&lt;/code&gt;&lt;/pre&gt;&lt;script&gt;alert(")) << dom;
  Screenshot("/t/DOS.QIB/00000061", "hostile");
}

TEST_F(Browser, ASearchResult) {
  // The words table fills on the server's own thread: the first searches may come too soon.
  std::string dom;
  for (int tries = 0; tries < 50; ++tries) {
    dom = Dom("/search?q=dos+version");
    if (!Holds(dom, "being brought up to date")) break;
  }
  EXPECT_TRUE(Holds(dom, "<ol class=\"results\">")) << dom;
  EXPECT_TRUE(Holds(dom, ">Get the DOS version</a>"));
  EXPECT_GE(Count(dom, "<mark>"), 2u);
  EXPECT_TRUE(Holds(dom, "value=\"dos version\""));
  Screenshot("/search?q=dos+version", "search");
}

}  // namespace
