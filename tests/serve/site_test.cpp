// The site answered in process over a real collection: every page and every error, the
// escaping of hostile fields and texts, the Host check and the headers every answer has.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "serve/route.h"
#include "serve/server.h"
#include "tests/serve/serve_fixture.h"

namespace {

// The requests here are calls into the site, not socket traffic; the number goes into the options.
// kHost spells it out again, so change both together.
constexpr int kPort = 8437;
constexpr const char* kHost = "127.0.0.1:8437";

// Every test of this suite shares one collection, one open catalog and one site, because making
// the collection runs the quib program twice. The tests only send requests, so they can run in any
// order; a new test must not change the files. Inside this class the plain name Site means the
// fixture, hence serve::Site for the class under test.
class Site : public ::testing::Test {
 protected:
  // The order matters: the files must be on disk before Open reads them, and the site is built on
  // the opened catalog.
  static void SetUpTestSuite() {
    collection_.Make(QUIB_BIN);
    catalog_ = new catalog::Collection;
    ASSERT_EQ(catalog_->Open(collection_.Dir().string()), 0);
    serve::Options options;
    options.port = kPort;
    // Lies under the temporary root but beside QUIB, so Remove deletes it together with the
    // collection.
    options.cacheDir = (collection_.Root() / "cache").string();
    site_ = new serve::Site(*catalog_, options);
  }
  // The reverse of the set-up: the site was given a reference to the catalog, so it goes first,
  // and the directory goes last.
  static void TearDownTestSuite() {
    delete site_;
    delete catalog_;
    collection_.Remove();
  }
  static serve::Reply Get(const std::string& target, const std::string& host = kHost) {
    return site_->Respond("GET", target, host);
  }

  static servetest::Collection collection_;
  static catalog::Collection* catalog_;
  static serve::Site* site_;
};

servetest::Collection Site::collection_;
catalog::Collection* Site::catalog_ = nullptr;
serve::Site* Site::site_ = nullptr;

bool Holds(const std::string& body, const std::string& part) {
  return body.find(part) != std::string::npos;
}

TEST_F(Site, TheTopicsWithTitlesAndCounts) {
  serve::Reply reply = Get("/");
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.contentType, "text/html; charset=utf-8");
  EXPECT_TRUE(Holds(reply.body, "<a href=\"/t/DOS.QIB\">DOS.QIB</a>")) << reply.body;
  EXPECT_TRUE(Holds(reply.body, "DOS &amp; ENVIRONMENT ROUTINES"));
  // Three of the manifest's four entries name DOS.QIB; plain.txt alone goes to MATH.QIB. That
  // gives the totals checked below, 2 topic files and 4 snippets.
  EXPECT_TRUE(Holds(reply.body, "<td class=\"count\">3</td>"));
  EXPECT_TRUE(Holds(reply.body, "MATH ROUTINES"));
  EXPECT_TRUE(Holds(Get("/t/MATH.QIB").body, "Plain words, \xC3\xA9t\xC3\xA9"));
  EXPECT_TRUE(Holds(reply.body, "2 topic files, 4 snippets"));
}

// The subjects of a topic page's rows, in order.
std::vector<std::string> Subjects(const std::string& page) {
  std::vector<std::string> subjects;
  // Starting at the table's body leaves out any heading cells. Without a body, cell is npos, the
  // next find fails as well, and the result is empty.
  size_t cell = page.find("<tbody>");
  while ((cell = page.find("<td class=\"subject\">", cell)) != std::string::npos) {
    // Finds the link inside the cell, then the end of its opening tag; the 2 steps over the quote
    // and bracket. The subject is returned as the page has it, still escaped.
    size_t begin = page.find("\">", page.find("<a ", cell)) + 2;
    subjects.push_back(page.substr(begin, page.find("</a>", begin) - begin));
    // begin lies past the cell just matched, so the next search moves on to the following row.
    cell = begin;
  }
  return subjects;
}

TEST_F(Site, ATopicInEachOrder) {
  const std::string dos = "Get the DOS version", c = "A C program";
  // kHostileSubject as the page must spell it, since Subjects does not undo the escapes.
  const std::string hostile = "&lt;script&gt;alert(&#39;s&#39;)&lt;/script&gt;&amp;&quot;q&quot;";
  const std::pair<std::string, std::vector<std::string>> orders[] = {
      {"", {dos, hostile, c}},               // archive order
      {"?sort=number", {dos, hostile, c}},   //
      {"?sort=from", {dos, c, hostile}},     // Ann, Bob, Eve
      {"?sort=subject", {hostile, c, dos}},  // byte order: '<' before 'A'
      {"?sort=date", {hostile, dos, c}},     // 1994, 1996, 1997
  };
  for (const auto& [sort, subjects] : orders) {
    serve::Reply reply = Get("/t/DOS.QIB" + sort);
    ASSERT_EQ(reply.status, 200) << sort;
    EXPECT_EQ(Subjects(reply.body), subjects) << sort;
  }
  EXPECT_EQ(Get("/t/dos.qib").status, 200);  // names are case-blind
  EXPECT_EQ(Get("/t/NONE.QIB").status, 404);
}

TEST_F(Site, ASnippetHighlightedWithNumberedLinesAndItsTools) {
  serve::Reply reply = Get("/t/DOS.QIB/00000060");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_TRUE(Holds(reply.body, "<h1>Get the DOS version</h1>"));
  EXPECT_TRUE(
      Holds(reply.body, "<span class=\"line\" id=\"L3\"><a class=\"n\" href=\"#L3\">3</a>"));
  EXPECT_TRUE(Holds(reply.body, "<span class=\"keyword\">uses</span>"));
  EXPECT_TRUE(Holds(reply.body, "<span class=\"comment\">{ int 21h }</span>"));
  EXPECT_TRUE(Holds(reply.body, "href=\"/t/DOS.QIB/00000060/raw\">Download</a>"));
  EXPECT_TRUE(Holds(reply.body, "<dt>From</dt><dd>Ann Example</dd>"));
  EXPECT_TRUE(Holds(reply.body, "<dt>Date</dt><dd>1996-03-01</dd>"));
}

TEST_F(Site, TheEndOfTextByteIsNotShown) {
  serve::Reply reply = Get("/t/DOS.QIB/60");
  ASSERT_EQ(reply.status, 200);
  EXPECT_FALSE(Holds(reply.body, "id=\"L8\"")) << reply.body;
  EXPECT_FALSE(Holds(reply.body, "\xE2\x86\x92"));  // 1Ah's symbol
}

TEST_F(Site, TheRawTextAsADownload) {
  serve::Reply reply = Get("/t/DOS.QIB/60/raw");
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, servetest::kPascalText + "\x1A");  // as stored
  // The download is named after the archive member, not after the source file dosver.pas.
  EXPECT_EQ(reply.headers["Content-Disposition"], "attachment; filename=\"0001.PAS\"");
  // The raw text is not escaped or converted: the markup and the code page 437 bytes come back
  // unchanged.
  EXPECT_EQ(Get("/t/DOS.QIB/61/raw").body, servetest::kHostileText + "\x1A");
}

TEST_F(Site, HostileFieldsAndTextsAreEscapedEverywhere) {
  const std::string pages[] = {"/t/DOS.QIB", "/t/DOS.QIB/61", "/t/DOS.QIB?sort=from"};
  for (const std::string& page : pages) {
    serve::Reply reply = Get(page);
    ASSERT_EQ(reply.status, 200) << page;
    EXPECT_FALSE(Holds(reply.body, "<script>")) << page;
    EXPECT_FALSE(Holds(reply.body, "<img")) << page;
    // The page may well close its own code block, so only a script tag straight after it shows
    // that the text broke out.
    EXPECT_FALSE(Holds(reply.body, "</code></pre><script")) << page;
    EXPECT_TRUE(Holds(reply.body, "Eve &lt;img src=x onerror=alert(1)&gt;")) << page;
  }
  serve::Reply snippet = Get("/t/DOS.QIB/61");
  EXPECT_TRUE(Holds(snippet.body, "&lt;/code&gt;&lt;/pre&gt;&lt;script&gt;"));
  // The bytes C9 CD CD BB of code page 437 must arrive as the same box characters in UTF-8.
  EXPECT_TRUE(Holds(snippet.body, "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x90\xE2\x95\x97"));  // box
  EXPECT_TRUE(Holds(snippet.body,
                    "<h1>&lt;script&gt;alert(&#39;s&#39;)&lt;/script&gt;&amp;&quot;q&quot;</h1>"));
  // The search box gives the query back escaped.
  serve::Reply search = Get("/t/DOS.QIB/60?q=%22%3E%3Cscript%3E");
  // The query decodes to a quote, a closing bracket and a script tag, which unescaped would end
  // the value attribute and open an element.
  EXPECT_FALSE(Holds(search.body, "\"><script>"));
  EXPECT_TRUE(Holds(search.body, "value=\"&quot;&gt;&lt;script&gt;\""));
}

TEST_F(Site, TheAssetsAreServedByTheProgram) {
  serve::Reply css = Get("/a/quib.css");
  ASSERT_EQ(css.status, 200);
  // The exact type matters: with the nosniff header, browsers refuse a style sheet or script sent
  // under a wrong one.
  EXPECT_EQ(css.contentType, "text/css; charset=utf-8");
  EXPECT_TRUE(Holds(css.body, "@media print"));
  serve::Reply js = Get("/a/quib.js");
  ASSERT_EQ(js.status, 200);
  EXPECT_EQ(js.contentType, "text/javascript; charset=utf-8");
  EXPECT_EQ(Get("/a/../quib.css").status, 404);
  EXPECT_EQ(Get("/a/other.js").status, 404);
}

TEST_F(Site, EveryErrorIsAPageAndNothingElseIsServed) {
  // The 404 rows cover unknown paths, dot-dot in plain and percent-encoded form, key 99 (the
  // fixture has 60 to 62) and a member that does not match. A broken percent escape or a missing
  // leading slash is 400, a foreign Host 403 even for a snippet that exists, and other methods
  // 405.
  struct Error {
    std::string method, target, host;
    int status;
  } errors[] = {
      {"GET", "/nowhere", kHost, 404},
      {"GET", "/t/../QUIB/DOS.QIB", kHost, 404},
      {"GET", "/t/DOS.QIB/99", kHost, 404},
      {"GET", "/t/DOS.QIB/60?m=0009.PAS", kHost, 404},
      {"GET", "/t/%2E%2E/60", kHost, 404},
      {"GET", "/t/DOS%zz", kHost, 400},
      {"GET", "no-slash", kHost, 400},
      {"GET", "/", "evil.example:8437", 403},
      {"GET", "/t/DOS.QIB/60/raw", "attacker.test", 403},
      {"POST", "/", kHost, 405},
      {"DELETE", "/t/DOS.QIB", kHost, 405},
      {"PUT", "/t/DOS.QIB", kHost, 405},
  };
  for (const Error& e : errors) {
    serve::Reply reply = site_->Respond(e.method, e.target, e.host);
    EXPECT_EQ(reply.status, e.status) << e.method << " " << e.target << " " << e.host;
    EXPECT_EQ(reply.contentType, "text/html; charset=utf-8");
    EXPECT_TRUE(Holds(reply.body, "<h1>")) << e.target;
    // Several targets contain this name, so the check also shows that an error page neither
    // repeats the target nor lists the topics.
    EXPECT_FALSE(Holds(reply.body, "DOS.QIB")) << e.target;
  }
  EXPECT_EQ(site_->Respond("POST", "/", kHost).headers["Allow"], "GET, HEAD");
  EXPECT_EQ(site_->Respond("HEAD", "/", kHost).status, 200);
}

// The search page once the words table is filled (it is filled on a thread of its own).
serve::Reply SearchFor(serve::Site& site, const std::string& query) {
  serve::Reply reply;
  // Waits at most 200 times 50 ms, about ten seconds, then returns the last reply and leaves the
  // failure to the caller's checks. The loop depends on the notice's wording: if that changes, the
  // first reply is taken, whether the table is filled or not.
  for (int tries = 0; tries < 200; ++tries) {
    reply = site.Respond("GET", "/search?q=" + serve::EscapeUrlPart(query), kHost);
    if (reply.body.find("being brought up to date") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return reply;
}

TEST_F(Site, SearchResultsBestFirstWithTheirHitsMarked) {
  serve::Reply reply = SearchFor(*site_, "dos");
  ASSERT_EQ(reply.status, 200);
  // All four count, although the hostile snippet has the word nowhere but in its topic.
  EXPECT_TRUE(Holds(reply.body, "4 snippets, best first.")) << reply.body;
  // The subject and keywords rank above the text: the snippet with DOS in both comes first.
  size_t first = reply.body.find("<li><a class=\"subject\"");
  // first + 20 is still inside the class value, so the tag's end is found whether or not more
  // attributes follow.
  size_t subject = reply.body.find("\">", first + 20) + 2;
  EXPECT_EQ(reply.body.substr(subject, reply.body.find("</a>", subject) - subject),
            "Get the DOS version");
  // The link carries the query along, which lets the opened snippet mark the same hits.
  EXPECT_TRUE(Holds(reply.body, "href=\"/t/DOS.QIB/00000060?m=0001.PAS&amp;q=dos\""));
  EXPECT_TRUE(Holds(reply.body, "<mark>DOS</mark>"));
  EXPECT_TRUE(Holds(reply.body, "value=\"dos\""));
  EXPECT_FALSE(Holds(reply.body, "<script>"));
}

TEST_F(Site, TheOpenedSnippetMarksTheHits) {
  // Decoded, the query is "int 21h" OR DosVersion, a phrase and a word.
  serve::Reply reply = Get("/t/DOS.QIB/60?q=%22int+21h%22+OR+DosVersion");
  ASSERT_EQ(reply.status, 200);
  EXPECT_TRUE(Holds(reply.body, "<mark>DosVersion</mark>")) << reply.body;
  EXPECT_TRUE(Holds(reply.body, "<span class=\"comment\"><mark>int 21h</mark></span>"));
  EXPECT_TRUE(Holds(reply.body, "2 hits, on line <a href=\"#L5\">5</a>"));
}

TEST_F(Site, AQueryThatIsNotValidSaysWhere) {
  // AND lacks its right side. The answer is still a normal search page with status 200, and the
  // message stands in it.
  serve::Reply reply = SearchFor(*site_, "dos AND");
  ASSERT_EQ(reply.status, 200);
  EXPECT_TRUE(Holds(reply.body, "The query is not valid at character")) << reply.body;
  serve::Reply empty = Get("/search");
  EXPECT_TRUE(Holds(empty.body, "The query language")) << empty.body;
  EXPECT_TRUE(Holds(SearchFor(*site_, "nothingmatchesthis").body, "No snippet found"));
}

TEST(Headers, TheContentSecurityPolicyAllowsNothingFromOutside) {
  const auto& headers = serve::CommonHeaders();
  const std::string csp = headers.at("Content-Security-Policy");
  // This denies every kind of load that no other directive allows. The checks below then rule out
  // web addresses, wildcards and the unsafe keywords in those directives.
  EXPECT_NE(csp.find("default-src 'none'"), std::string::npos);
  EXPECT_EQ(csp.find("http"), std::string::npos);
  EXPECT_EQ(csp.find("*"), std::string::npos);
  EXPECT_EQ(csp.find("unsafe"), std::string::npos);
  EXPECT_EQ(headers.at("X-Content-Type-Options"), "nosniff");
}

}  // namespace
