// Request targets taken apart into routes, and routes put together into addresses.
#include "serve/route.h"

#include <array>
#include <cstdio>
#include <vector>

namespace serve {
namespace {

// Translates between request targets and Route values in both directions. ParseTarget cuts off the
// query, splits the path at slashes, decodes each segment, then lets ParseQuery and ParsePath fill
// the route. The address builders do the reverse with EscapeUrlPart and AppendQuery, so a change
// to one direction needs its match in the other. The sort names are indexed by SortOrder's
// numbering and serve both for parsing and for writing.
constexpr std::array<std::string_view, kSortOrders> kSortNames = {"number", "from", "subject",
                                                                  "date"};
constexpr size_t kLongestTarget = 4096;
// Eight hexadecimal digits fill the 32 bits of a key exactly.
constexpr size_t kKeyDigits = 8;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX escapes decoded (and '+' as a blank in query values).  False for a broken escape or a
// control byte, before or after decoding.
bool Unescape(std::string_view text, bool plusIsBlank, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // The bounds checks turn an escape cut off by the end of the text, such as "%4", into -1 and
      // so into a failure.
      int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
      int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
      if (high < 0 || low < 0) return false;
      // "%41" gives 4 * 16 + 1 = 65, the letter A.
      c = char(high * 16 + low);
      // Skips the two digits; the loop's own step passes the '%'.
      i += 2;
    } else if (c == '+' && plusIsBlank) {
      c = ' ';
    }
    // Tested after decoding, so "%0A" is refused like a raw line feed. The cast matters where char
    // is signed: bytes from 0x80 up would be negative and count as controls.
    if (uint8_t(c) < 0x20 || c == 0x7F) return false;
    out += c;
  }
  return true;
}

// Keeps empty parts and returns at least one part even for empty text: "a//b" gives "a", "" and
// "b". The parts are views into the text, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t begin = 0;
  while (true) {
    size_t end = text.find(separator, begin);
    // At the last part, end is npos and the length is huge; substr cuts it to what remains.
    parts.push_back(text.substr(begin, end - begin));
    if (end == std::string_view::npos) return parts;
    begin = end + 1;
  }
}

// A topic file's name: one path segment that names a file of the directory, no more.
bool IsTopicName(std::string_view name) {
  if (name.empty() || name.size() > kLongestName || name == "." || name == "..") return false;
  // Needed although the path was split at slashes: decoding comes after the split, so "%2F" can
  // still put a slash inside a segment.
  return name.find_first_of("/\\:") == std::string_view::npos;
}

// 1 to 8 hexadecimal digits, either case.
bool ParseKey(std::string_view text, uint32_t& key) {
  // The digit limit also keeps the value below from overflowing. Leading zeros are optional: "60"
  // and "00000060" both give 96.
  if (text.empty() || text.size() > kKeyDigits) return false;
  uint32_t value = 0;
  for (char c : text) {
    int digit = HexValue(c);
    if (digit < 0) return false;
    value = value * 16 + uint32_t(digit);
  }
  key = value;
  return true;
}

std::optional<SortOrder> SortOf(std::string_view name) {
  for (size_t i = 0; i < kSortNames.size(); ++i)
    if (kSortNames[i] == name) return SortOrder(i);
  // Accepted as a second name for From; SortName writes "from".
  if (name == "author") return SortOrder::From;
  return std::nullopt;
}

// Names and values are decoded before they are compared or measured, so the length limits count
// decoded bytes. A broken escape fails the request even in a parameter that is otherwise ignored.
RouteStatus ParseQuery(std::string_view text, Route& route) {
  bool seenSort = false, seenQuery = false, seenMember = false;
  for (std::string_view pair : Split(text, '&')) {
    if (pair.empty()) continue;
    size_t equals = pair.find('=');
    std::string name, value;
    // Without '=', equals is npos and the whole pair becomes the name, with an empty value.
    if (!Unescape(pair.substr(0, equals), true, name)) return RouteStatus::kBadRequest;
    if (equals != std::string_view::npos && !Unescape(pair.substr(equals + 1), true, value))
      return RouteStatus::kBadRequest;
    if (name == "sort" && !seenSort) {
      seenSort = true;
      // An unknown order leaves the sort unset instead of failing, yet still counts as the first
      // sort given.
      route.sort = SortOf(value);
    } else if (name == "q" && !seenQuery) {
      seenQuery = true;
      if (value.size() > kLongestQuery) return RouteStatus::kBadRequest;
      route.query = value;
    } else if (name == "m" && !seenMember) {
      seenMember = true;
      if (value.size() > kLongestName) return RouteStatus::kBadRequest;
      route.member = value;
    }
  }
  return RouteStatus::kOk;
}

RouteStatus ParsePath(const std::vector<std::string>& segments, Route& route) {
  size_t count = segments.size();
  // The path "/" arrives as one empty segment, because Split returns a part even for empty text.
  if (count == 1 && segments[0].empty()) {
    route.page = Page::Topics;
    return RouteStatus::kOk;
  }
  if (count == 1 && segments[0] == "search") {
    route.page = Page::Search;
    return RouteStatus::kOk;
  }
  if (count == 2 && segments[0] == "a") {
    route.page = Page::Asset;
    route.asset = segments[1];
    return RouteStatus::kOk;
  }
  // From here on there are 2 to 4 segments, which makes the indexing below valid. A trailing slash
  // adds an empty segment: "/t/DOS.QIB/" is not found, since an empty key does not parse.
  if (count < 2 || count > 4 || segments[0] != "t" || !IsTopicName(segments[1]))
    return RouteStatus::kNotFound;
  route.topic = segments[1];
  if (count == 2) {
    route.page = Page::Topic;
    return RouteStatus::kOk;
  }
  if (!ParseKey(segments[2], route.key)) return RouteStatus::kNotFound;
  if (count == 3) {
    route.page = Page::Snippet;
    return RouteStatus::kOk;
  }
  if (segments[3] != "raw") return RouteStatus::kNotFound;
  route.page = Page::Raw;
  return RouteStatus::kOk;
}

// Leaves out empty values. The separator starts as '?' and turns into '&' once something is
// written, so "m" may be missing and "q" still begins the query correctly.
void AppendQuery(std::string& url, char& separator, std::string_view name, std::string_view value) {
  if (value.empty()) return;
  url += separator;
  url += name;
  url += '=';
  url += EscapeUrlPart(value);
  separator = '&';
}

}  // namespace

std::string KeyText(uint32_t key) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", unsigned(key));
  return text;
}

std::string_view SortName(SortOrder order) {
  size_t index = size_t(order);
  // A value outside the enumeration falls back to archive order's name instead of reading past the
  // array.
  return index < kSortNames.size() ? kSortNames[index] : "number";
}

RouteStatus ParseTarget(std::string_view target, Route& route) {
  // Clears whatever an earlier parse left. After a failure the route may be partly filled, so
  // callers should go by the status.
  route = Route{};
  if (target.empty() || target[0] != '/' || target.size() > kLongestTarget)
    return RouteStatus::kBadRequest;
  size_t question = target.find('?');
  // Drops the leading slash and stops before the '?'. For "/t/A?sort=date" the '?' is at 4, so 3
  // characters are taken: "t/A".
  std::string_view path =
      target.substr(1, question == std::string_view::npos ? question : question - 1);
  size_t hash = path.find('#');
  if (hash != std::string_view::npos) return RouteStatus::kBadRequest;
  std::vector<std::string> segments;
  // Splitting before decoding keeps an escaped slash within its segment instead of making a new
  // one.
  for (std::string_view raw : Split(path, '/')) {
    std::string segment;
    if (!Unescape(raw, false, segment)) return RouteStatus::kBadRequest;
    segments.push_back(std::move(segment));
  }
  if (question != std::string_view::npos) {
    // Runs before ParsePath, so a malformed query on an unknown path is reported as a bad request,
    // not as not found.
    RouteStatus status = ParseQuery(target.substr(question + 1), route);
    if (status != RouteStatus::kOk) return status;
  }
  return ParsePath(segments, route);
}

// A blank becomes "%20", which Unescape reads in paths and queries alike, and '+' becomes "%2B",
// so it does not come back as a blank from a query.
std::string EscapeUrlPart(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += c;
    } else {
      out += '%';
      // The cast keeps bytes from 0x80 up from giving a negative index where char is signed.
      out += kHex[uint8_t(c) >> 4];
      out += kHex[uint8_t(c) & 15];
    }
  }
  return out;
}

std::string TopicUrl(std::string_view topic, std::optional<SortOrder> sort) {
  std::string url = "/t/" + EscapeUrlPart(topic);
  char separator = '?';
  if (sort) AppendQuery(url, separator, "sort", SortName(*sort));
  return url;
}

std::string SnippetUrl(std::string_view topic, uint32_t key, std::string_view member,
                       std::string_view query) {
  std::string url = "/t/" + EscapeUrlPart(topic) + "/" + KeyText(key);
  char separator = '?';
  AppendQuery(url, separator, "m", member);
  AppendQuery(url, separator, "q", query);
  return url;
}

std::string RawUrl(std::string_view topic, uint32_t key, std::string_view member) {
  std::string url = "/t/" + EscapeUrlPart(topic) + "/" + KeyText(key) + "/raw";
  char separator = '?';
  AppendQuery(url, separator, "m", member);
  return url;
}

std::string SearchUrl(std::string_view query) {
  std::string url = "/search";
  char separator = '?';
  AppendQuery(url, separator, "q", query);
  return url;
}

}  // namespace serve
