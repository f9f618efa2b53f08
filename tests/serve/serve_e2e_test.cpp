// `quib serve` as a user runs it: every route and every error over a real socket, malformed
// requests among good ones, the end by Ctrl-C, a port already taken, and a bounded load run of
// 200 clients at once on the loopback address.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/sanitizer.h"
#include "tests/serve/serve_fixture.h"
#include "tests/serve/server_process.h"

namespace {

using servetest::BodyOf;
using servetest::Exchange;
using servetest::Get;
using servetest::StatusOf;
namespace fs = std::filesystem;

using quibtest::SanitizerBuild;

// Runs the real program as a child process and talks to it over the loopback address, checking
// answers, exit statuses and memory. One collection on disk serves the whole suite, while each
// test gets a server of its own, so a test may end its server without harm to the next. The cache
// and settings directories are set in the environment before the first server starts, because a
// child takes its environment at its start. Those settings sort snippets by date, which the
// sorting test depends on.
class ServeE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    collection_.Make(QUIB_BIN);
    // Keeps the servers away from the cache of whoever runs the tests.
    setenv("XDG_CACHE_HOME", (collection_.Root() / "cache").c_str(), 1);
    // The reader's settings: the snippets by date unless a page asks otherwise.
    setenv("XDG_CONFIG_HOME", (collection_.Root() / "config").c_str(), 1);
    // An ofstream creates a file but not the directories above it, so these must come first.
    std::filesystem::create_directories(collection_.Root() / "config" / "quib");
    // The second line mixes lower case, blanks around the equals sign and a trailing remark, all
    // of which the settings reader has to cope with. The stream is a temporary, so the file is
    // written and closed when the statement ends, before a server can read it.
    std::ofstream(collection_.Root() / "config" / "quib" / "READER.INI")
        << "COLOR=CYAN\r\nsort = date ; newest last\r\n";
  }
  static void TearDownTestSuite() { collection_.Remove(); }
  void SetUp() override {
    // Port 0 lets the system pick a free port, so runs side by side do not collide. The real
    // number is known only once Start has succeeded. If it fails, ASSERT ends the set-up and gtest
    // skips the test's body.
    ASSERT_TRUE(server_.Start(QUIB_BIN, {"-d", collection_.Dir().string(), "--port", "0"}))
        << server_.Output();
    port_ = server_.Port();
  }
  // A complete header line with its line end. Hand-written requests that test something other than
  // the host need it, since a foreign host is answered with 403.
  std::string Host() const { return "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n"; }

  // Static because SetUpTestSuite runs before any fixture object exists. server_ is a plain
  // member, so the new object made for each test brings a new process.
  static servetest::Collection collection_;
  servetest::ServerProcess server_;
  int port_ = 0;
};

servetest::Collection ServeE2e::collection_;

TEST_F(ServeE2e, PrintsItsLoopbackAddress) {
  // Compares the whole output, so one extra line printed at the start would fail here.
  EXPECT_EQ(server_.Output(), "Serving the collection at http://127.0.0.1:" +
                                  std::to_string(port_) + "/ (Ctrl-C ends)\n");
}

// The 404 and 400 rows pass through the same checks as the pages, so errors must carry the
// security headers as well.
TEST_F(ServeE2e, EveryRouteAnswersWithTheSecurityHeaders) {
  struct Case {
    std::string target;
    int status;
    std::string contentType;
  } cases[] = {
      {"/", 200, "text/html; charset=utf-8"},
      {"/t/DOS.QIB", 200, "text/html; charset=utf-8"},
      {"/t/DOS.QIB?sort=date", 200, "text/html; charset=utf-8"},
      {"/t/DOS.QIB/00000060", 200, "text/html; charset=utf-8"},
      {"/t/DOS.QIB/60?q=DOS", 200, "text/html; charset=utf-8"},
      {"/t/DOS.QIB/60/raw", 200, "text/plain; charset=IBM437"},
      {"/search?q=dos", 200, "text/html; charset=utf-8"},
      {"/a/quib.css", 200, "text/css; charset=utf-8"},
      {"/a/quib.js", 200, "text/javascript; charset=utf-8"},
      {"/favicon.ico", 404, "text/html; charset=utf-8"},
      {"/t/..%2F..%2Fetc%2Fpasswd", 404, "text/html; charset=utf-8"},
      {"/t/DOS.QIB/60/../../..", 404, "text/html; charset=utf-8"},
      {"/t/DOS%zz", 400, "text/html; charset=utf-8"},
  };
  for (const Case& c : cases) {
    std::string response = Get(port_, c.target);
    EXPECT_EQ(StatusOf(response), c.status) << c.target << "\n" << response.substr(0, 300);
    EXPECT_NE(response.find("Content-Type: " + c.contentType + "\r\n"), std::string::npos)
        << c.target;
    // Matches only the beginning of the policy; directives added after script-src do not break the
    // test.
    EXPECT_NE(response.find("Content-Security-Policy: default-src 'none'; script-src 'self'"),
              std::string::npos)
        << c.target;
    EXPECT_NE(response.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos);
  }
  std::string raw = Get(port_, "/t/DOS.QIB/60/raw");
  // The download is the stored text byte for byte, with the DOS end-of-file character 0x1A after
  // it. The file name comes from the member, not from the key in the address.
  EXPECT_EQ(BodyOf(raw), servetest::kPascalText + "\x1A");
  EXPECT_NE(raw.find("Content-Disposition: attachment; filename=\"0001.PAS\""), std::string::npos);
}

// The snippet with a script tag in its title comes second by number but first by date. The plain
// address must follow the setting from READER.INI, and sort=number in the address must override
// it.
TEST_F(ServeE2e, TheSortSettingOrdersTopicsUnlessThePageAsks) {
  std::string byDate = BodyOf(Get(port_, "/t/DOS.QIB"));
  EXPECT_LT(byDate.find("&lt;script&gt;"), byDate.find("Get the DOS version"));
  EXPECT_NE(byDate.find("class=\"current\" aria-sort=\"ascending\">Date"), std::string::npos);
  std::string byNumber = BodyOf(Get(port_, "/t/DOS.QIB?sort=number"));
  EXPECT_GT(byNumber.find("&lt;script&gt;"), byNumber.find("Get the DOS version"));
}

TEST_F(ServeE2e, HeadGivesTheHeadersAlone) {
  std::string response =
      Exchange(port_, "HEAD /t/DOS.QIB HTTP/1.1\r\n" + Host() + "Connection: close\r\n\r\n");
  EXPECT_EQ(StatusOf(response), 200);
  EXPECT_EQ(BodyOf(response), "");
}

// Hostile and malformed requests are answered, and the server goes on serving.
TEST_F(ServeE2e, BadRequestsAreRefusedAndTheServerKeepsServing) {
  // The port differs from run to run, so it is put into the foreign hosts too. Those rows then
  // fail on the name alone, not on a wrong port.
  const std::string port = std::to_string(port_);
  // A foreign host gives 403, and none or two of them 400. Other methods give 405 and an overlong
  // target 414. The row with a zero byte passes its length, 17, because a string built from the
  // bare literal would stop at that byte after five characters.
  struct Case {
    std::string request;
    int status;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: evil.example:" + port + "\r\n\r\n", 403},
      {"GET / HTTP/1.1\r\nHost: localhost.evil.example:" + port + "\r\n\r\n", 403},
      {"GET /t/DOS.QIB/60/raw HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", 403},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nHost: evil.example\r\n\r\n", 400},
      {"GET / HTTP/1.0\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\n" + Host() + "Content-Length: 3\r\n\r\nabc", 405},
      {"DELETE /t/DOS.QIB HTTP/1.1\r\n" + Host() + "\r\n", 405},
      {"GARBAGE\r\n\r\n", 400},
      {"GET\r\n\r\n", 400},
      {"GET /" + std::string(10000, 'a') + " HTTP/1.1\r\n" + Host() + "\r\n", 414},
      {std::string("GET /\0 HTTP/1.1\r\n", 17) + Host() + "\r\n", 400},
      {"GET /t/DOS.QIB%00 HTTP/1.1\r\n" + Host() + "\r\n", 400},
  };
  for (const Case& c : cases) {
    std::string response = Exchange(port_, c.request);
    EXPECT_EQ(StatusOf(response), c.status) << c.request.substr(0, 80) << "\n"
                                            << response.substr(0, 200);
    // No refusal may carry a link to the topic, which would mean that the list was served after
    // all.
    EXPECT_EQ(response.find("DOS.QIB</a>"), std::string::npos);
    // Asks for a good page after each row, so a request that brings the server down is named in
    // the failure.
    EXPECT_EQ(StatusOf(Get(port_, "/")), 200) << "after " << c.request.substr(0, 80);
  }
}

TEST_F(ServeE2e, CtrlCEndsItByTheSignal) {
  ASSERT_EQ(StatusOf(Get(port_, "/")), 200);
  int status = server_.Stop(SIGINT);
  // The process must die of SIGINT itself, not catch it and exit with a number, so that a shell
  // which started it can tell it was interrupted.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_EQ(Get(port_, "/"), "");  // nobody listens any more
}

// --open hands the address to the desktop's opener (here one that writes it down).
TEST_F(ServeE2e, OpenHandsTheAddressToTheDesktop) {
  const fs::path bin = collection_.Root() / "bin";
  fs::create_directories(bin);
  const fs::path opened = collection_.Root() / "opened";
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\necho \"$1\" > '" << opened.string() << "'\n";
  // A file made by ofstream is not executable, and the search through PATH would pass it over.
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // Copied into a string, because the pointer from getenv may no longer hold once setenv changes
  // the variable.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  servetest::ServerProcess opening;
  bool started =
      opening.Start(QUIB_BIN, {"-d", collection_.Dir().string(), "--port", "0", "--open"});
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(started) << opening.Output();
  std::string seen;
  // The opener is a separate process and may write after Start has returned. Up to 100 tries 50 ms
  // apart give it about five seconds.
  for (int tries = 0; tries < 100 && seen.empty(); ++tries) {
    std::ifstream in(opened);
    std::getline(in, seen);
    if (seen.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(seen, "http://127.0.0.1:" + std::to_string(opening.Port()) + "/");
}

TEST_F(ServeE2e, APortInUseIsAnError) {
  servetest::ServerProcess second;
  // The fixture's own server holds port_, so the second one never comes to serve. It has to end by
  // itself with status 1.
  EXPECT_FALSE(
      second.Start(QUIB_BIN, {"-d", collection_.Dir().string(), "--port", std::to_string(port_)}));
  int status = second.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(second.Output().find("cannot listen on 127.0.0.1 port " + std::to_string(port_)),
            std::string::npos)
      << second.Output();
}

TEST_F(ServeE2e, UsageErrors) {
  // 65536 is one more than the highest port number. A valid collection is put in front of each row
  // below, so the arguments listed here are the only thing wrong.
  const std::vector<std::vector<std::string>> usages = {
      {"--port", "65536"}, {"--port", "x"}, {"extra"}, {"--bogus"}};
  for (const auto& args : usages) {
    servetest::ServerProcess bad;
    std::vector<std::string> all = {"-d", collection_.Dir().string()};
    all.insert(all.end(), args.begin(), args.end());
    EXPECT_FALSE(bad.Start(QUIB_BIN, all));
    int status = bad.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args[0] << bad.Output();
  }
  servetest::ServerProcess missing;
  EXPECT_FALSE(missing.Start(QUIB_BIN, {"-d", (collection_.Root() / "nowhere").string()}));
  int status = missing.Wait();
  // Status 1, not 2: the command line is well formed, but the collection it names is not there.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << missing.Output();
}

// 200 clients at once, each asking for every kind of page in turn, twice over: every answer
// right, and the server's memory after the second round not above the first's by more than
// a little (no growth with the number of requests).
TEST_F(ServeE2e, TwoHundredClientsAtOnce) {
  constexpr int kClients = 200;
  constexpr int kRequestsEach = 10;
  const std::string targets[] = {"/", "/t/DOS.QIB", "/t/DOS.QIB/60", "/t/DOS.QIB/61?q=box",
                                 "/a/quib.css"};
  // One round is 200 times 10, or 2000 requests. Client c starts at target c % 5 and moves on by
  // one each time, so client 7 begins with the snippet and asks for each of the five targets
  // twice.
  auto round = [&] {
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      // c is copied because the loop changes it while the threads run. The rest is taken by
      // reference, which holds since every thread is joined before round returns.
      clients.emplace_back([&, c] {
        for (int r = 0; r < kRequestsEach; ++r)
          if (StatusOf(Get(port_, targets[(c + r) % std::size(targets)])) != 200) ++failures;
      });
    }
    for (std::thread& client : clients)
      client.join();
    return failures.load();
  };
  EXPECT_EQ(round(), 0);
  // The first round fills whatever the server sets up once and keeps. Measuring after it leaves
  // that out of the comparison.
  long afterFirst = server_.ResidentKilobytes();
  EXPECT_EQ(round(), 0);
  EXPECT_EQ(round(), 0);
  long afterThird = server_.ResidentKilobytes();
  // A reading of zero or less would be no measurement, and the comparison below would mean
  // nothing.
  EXPECT_GT(afterFirst, 0);
  // The address sanitizer keeps freed memory aside for a while: no measure of growth there.
  if (!SanitizerBuild()) {
    // The allowance is 8 MB over two further rounds. That is 4000 requests, so about 2 KB kept for
    // each would already fail.
    EXPECT_LT(afterThird - afterFirst, 8 * 1024) << afterFirst << " KB, then " << afterThird;
  }
}

}  // namespace
