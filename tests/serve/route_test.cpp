// Request targets, Host headers and escaping: tables of ordinary and hostile cases.
#include "serve/route.h"

#include <gtest/gtest.h>

#include <string>

#include "serve/html.h"
#include "serve/server.h"

namespace {

using serve::Page;
using serve::RouteStatus;

// Runs tables of strings straight through the functions that decide what a request means, with no
// server started. ParseTarget turns a target into a route or a refusal, and HostAllowed weighs a
// Host header against the bound address and port. The address builders are checked against
// ParseTarget itself, so a change to how links are written must be matched in how they are read.
// The remaining tests cover the escaping of text and URL parts and the form of dates. In a target
// row, the fields after the status count only when the status is kOk.
struct TargetCase {
  std::string target;
  RouteStatus status;
  Page page = Page::Topics;
  std::string topic = "";
  uint32_t key = 0;
};

// kBadRequest is for text that is no proper target: no leading slash, a broken escape, a control
// character or too great a length. kNotFound is for a well-formed target that names nothing. Keys
// are bare hex digits, so 60 means 0x60, and 100000000 is refused as one more than 32 bits can
// hold.
const TargetCase kTargets[] = {
    {"/", RouteStatus::kOk, Page::Topics},
    {"/?q=x", RouteStatus::kOk, Page::Topics},
    {"/t/DOS.QIB", RouteStatus::kOk, Page::Topic, "DOS.QIB"},
    {"/t/dos.qib?sort=date", RouteStatus::kOk, Page::Topic, "dos.qib"},
    {"/t/My%20Topic.QIB", RouteStatus::kOk, Page::Topic, "My Topic.QIB"},
    {"/t/DOS.QIB/00000060", RouteStatus::kOk, Page::Snippet, "DOS.QIB", 0x60},
    {"/t/DOS.QIB/60", RouteStatus::kOk, Page::Snippet, "DOS.QIB", 0x60},
    {"/t/DOS.QIB/65882e33", RouteStatus::kOk, Page::Snippet, "DOS.QIB", 0x65882E33},
    {"/t/DOS.QIB/FFFFFFFF", RouteStatus::kOk, Page::Snippet, "DOS.QIB", 0xFFFFFFFF},
    {"/t/DOS.QIB/60/raw", RouteStatus::kOk, Page::Raw, "DOS.QIB", 0x60},
    {"/search?q=int+21h", RouteStatus::kOk, Page::Search},
    {"/a/quib.css", RouteStatus::kOk, Page::Asset},
    // Never a path: no segment may climb or hold a separator, escaped or not.
    {"/t/..", RouteStatus::kNotFound},
    {"/t/.", RouteStatus::kNotFound},
    {"/t/%2E%2E", RouteStatus::kNotFound},
    {"/t/..%2F..%2Fetc%2Fpasswd", RouteStatus::kNotFound},
    {"/t/a%5Cb", RouteStatus::kNotFound},
    {"/t/C:DOS.QIB", RouteStatus::kNotFound},
    {"/t/../../etc/passwd", RouteStatus::kNotFound},
    {"/t/", RouteStatus::kNotFound},
    {"/t/DOS.QIB/", RouteStatus::kNotFound},
    {"/t/DOS.QIB/100000000", RouteStatus::kNotFound},
    {"/t/DOS.QIB/-1", RouteStatus::kNotFound},
    {"/t/DOS.QIB/0x3C", RouteStatus::kNotFound},
    {"/t/DOS.QIB/3G", RouteStatus::kNotFound},
    {"/t/DOS.QIB/60/cooked", RouteStatus::kNotFound},
    {"/t/DOS.QIB/60/raw/more", RouteStatus::kNotFound},
    {"/etc/passwd", RouteStatus::kNotFound},
    {"/favicon.ico", RouteStatus::kNotFound},
    {"//", RouteStatus::kNotFound},
    {"/search/", RouteStatus::kNotFound},
    // Not a target at all.
    {"", RouteStatus::kBadRequest},
    {"t/DOS.QIB", RouteStatus::kBadRequest},
    {"http://example.com/", RouteStatus::kBadRequest},
    {"*", RouteStatus::kBadRequest},
    {"/t/DOS%", RouteStatus::kBadRequest},
    {"/t/DOS%4", RouteStatus::kBadRequest},
    {"/t/DOS%zz", RouteStatus::kBadRequest},
    {"/t/DOS%00.QIB", RouteStatus::kBadRequest},
    {"/t/DOS%0A.QIB", RouteStatus::kBadRequest},
    {"/search?q=%", RouteStatus::kBadRequest},
    {"/search?q=a%0Db", RouteStatus::kBadRequest},
    {"/search?q=" + std::string(1001, 'a'), RouteStatus::kBadRequest},
    {"/" + std::string(5000, 'a'), RouteStatus::kBadRequest},
};

TEST(Route, TableOfTargets) {
  for (const TargetCase& c : kTargets) {
    serve::Route route;
    EXPECT_EQ(serve::ParseTarget(c.target, route), c.status) << c.target;
    // A refused target promises nothing about the route, so its fields are not compared.
    if (c.status != RouteStatus::kOk) continue;
    EXPECT_EQ(route.page, c.page) << c.target;
    EXPECT_EQ(route.topic, c.topic) << c.target;
    EXPECT_EQ(route.key, c.key) << c.target;
  }
}

// In a query, + and %22 decode to a blank and a quote, so %22a+b%22+c* reads as "a b" c*. The
// first q wins over a later one, and the unknown x is ignored.
TEST(Route, QueryParameters) {
  serve::Route route;
  ASSERT_EQ(
      serve::ParseTarget("/t/A.QIB/7?m=0002.PAS&q=%22a+b%22+c*&q=second&x=y&sort=from", route),
      RouteStatus::kOk);
  EXPECT_EQ(route.member, "0002.PAS");
  EXPECT_EQ(route.query, "\"a b\" c*");
  EXPECT_EQ(route.sort, serve::SortOrder::From);
  ASSERT_EQ(serve::ParseTarget("/t/A.QIB?sort=sideways", route), RouteStatus::kOk);
  // The same route held SortOrder::From a moment ago. An unknown order is no error, but it must
  // leave the sort unset rather than keep the old one.
  EXPECT_FALSE(route.sort.has_value());
}

TEST(Route, AddressesComeBackAsTheirRoutes) {
  // These names hold characters that would end or split an address if written plainly, such as ?
  // and #, and bytes that are not valid UTF-8. Each must come back byte for byte.
  const std::string topics[] = {"DOS.QIB", "My Topic.QIB", "a&b?c#d%e+f", "\x82T\xE9.QIB"};
  for (const std::string& topic : topics) {
    serve::Route route;
    ASSERT_EQ(serve::ParseTarget(serve::SnippetUrl(topic, 42, "0001.PAS", "x & \"y\""), route),
              RouteStatus::kOk)
        << topic;
    EXPECT_EQ(route.topic, topic);
    EXPECT_EQ(route.key, 42u);
    // Links write the key as eight hex digits, so 42 becomes 0000002A, though the parser takes
    // shorter forms too.
    EXPECT_NE(serve::SnippetUrl(topic, 42).find("/0000002A"), std::string::npos);
    EXPECT_EQ(route.member, "0001.PAS");
    EXPECT_EQ(route.query, "x & \"y\"");
    ASSERT_EQ(serve::ParseTarget(serve::TopicUrl(topic, serve::SortOrder::Date), route),
              RouteStatus::kOk);
    EXPECT_EQ(route.sort, serve::SortOrder::Date);
  }
}

struct HostCase {
  std::string host;
  std::string bound;
  bool allowed;
};

const HostCase kHosts[] = {
    {"127.0.0.1:8437", "127.0.0.1", true},
    {"localhost:8437", "127.0.0.1", true},
    {"LocalHost:8437", "127.0.0.1", true},
    {"[::1]:8437", "::1", true},
    {"localhost:8437", "::1", true},
    {"127.0.0.1", "127.0.0.1", false},  // the port may be left out only for 80
    {"127.0.0.1:80", "127.0.0.1", false},
    {"127.0.0.1:8438", "127.0.0.1", false},
    {"127.0.0.1:08437", "127.0.0.1", false},
    // A name that resolves to this machine only now (DNS rebinding): refused.
    {"evil.example:8437", "127.0.0.1", false},
    {"localhost.evil.example:8437", "127.0.0.1", false},
    {"127.0.0.1.evil.example:8437", "127.0.0.1", false},
    {"127.0.0.1:8437@evil.example", "127.0.0.1", false},
    {"", "127.0.0.1", false},
    {":8437", "127.0.0.1", false},
    {"[::1:8437", "::1", false},
    {"[evil]:8437", "::1", false},
    {"127.0.0.1:8437:8437", "127.0.0.1", false},
    {"192.168.1.5:8437", "192.168.1.5", true},
    {"localhost:8437", "192.168.1.5", false},
    {"192.168.1.5:8437", "0.0.0.0", true},
    {"myhost.lan:8437", "0.0.0.0", false},
};

TEST(HostCheck, TableOfHosts) {
  for (const HostCase& c : kHosts)
    EXPECT_EQ(serve::HostAllowed(c.host, c.bound, 8437), c.allowed) << c.host << " / " << c.bound;
  // Port 80 is HTTP's default, which clients leave out of the header. The loop passes 8437 for
  // every row, so this case stands apart.
  EXPECT_TRUE(serve::HostAllowed("127.0.0.1", "127.0.0.1", 80));
}

// Both kinds of quote are escaped, so the result also fits inside an attribute value. Each
// ampersand is escaped once: the ones that the escapes themselves bring in stay as they are.
TEST(Html, EverySpecialCharacterIsEscaped) {
  EXPECT_EQ(serve::Escaped("<script>alert('x&\"y')</script>"),
            "&lt;script&gt;alert(&#39;x&amp;&quot;y&#39;)&lt;/script&gt;");
  // Code page 437: box drawing and accents as Unicode, controls as their symbols.
  EXPECT_EQ(serve::Escaped437("\xC9\xCD\x82<\x01"),
            "\xE2\x95\x94\xE2\x95\x90\xC3\xA9&lt;\xE2\x98\xBA");
}

TEST(Html, DosDates) {
  EXPECT_EQ(serve::DateText(0), "");
  // DOS packs the years since 1980 above bit 8, the month in bits 5 to 8 and the day in the low
  // five. Here that is 17, 11 and 1, or 9057 in all. Zero stands for no date and gives empty text.
  EXPECT_EQ(serve::DateText(uint16_t(((1997 - 1980) << 9) | (11 << 5) | 1)), "1997-11-01");
}

// A blank becomes %20 rather than +, since + means a blank only in a query, not in a path. The
// slash is escaped too, so a name cannot add a path segment.
TEST(Html, EscapedUrlPartsHoldOnlyPlainCharacters) {
  EXPECT_EQ(serve::EscapeUrlPart("a b/c?d&e=\"<"), "a%20b%2Fc%3Fd%26e%3D%22%3C");
}

}  // namespace
