// The pages of the browser view and their addresses.  A request names a snippet by its topic
// file's name and its key, never by a path: the name is looked up among the collection
// directory's topic files, so no request reaches any other file.
//
//   /                          the topic files, with titles and counts
//   /t/NAME?sort=ORDER         a topic file's snippets (number, from, subject, date)
//   /t/NAME/KEY?q=QUERY&m=MEMBER   a snippet (KEY in hexadecimal), the query's hits
//                              marked; m picks one of several snippets of one key by name
//   /t/NAME/KEY/raw?m=MEMBER   the snippet's bytes as a download
//   /search?q=QUERY            the snippets a words-table query finds, best first
//   /a/FILE                    the style sheet and the script
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace serve {

enum class Page : uint8_t { Topics, Topic, Snippet, Raw, Search, Asset };

// The orders of a topic's snippets; the numbering is the SORT setting's.
enum class SortOrder : uint8_t { Number, From, Subject, Date };
inline constexpr int kSortOrders = 4;
// "number", "from", "subject", "date": the values of sort=.
std::string_view SortName(SortOrder order);

struct Route {
  Page page = Page::Topics;
  std::string topic;   // the topic file's name, decoded
  uint32_t key = 0;    // the snippet key
  std::string member;  // m=, "" when not given
  std::optional<SortOrder> sort;
  std::string query;  // q=
  std::string asset;  // the file name under /a/
};

enum class RouteStatus : uint8_t {
  kOk,
  kNotFound,    // well formed, but no page of this view
  kBadRequest,  // not a request target at all: bad escapes, control bytes, too long a value
};

// The route of a request target as it came in the request line ("/t/DOS.QIB/60?q=dir").
// Unknown query parameters are passed over; one given twice counts the first time.
RouteStatus ParseTarget(std::string_view target, Route& route);

// Longest query text and member name taken.
inline constexpr size_t kLongestQuery = 1000;
inline constexpr size_t kLongestName = 255;

// A snippet key as the addresses and the pages write it: 8 hexadecimal digits, "00000060".
std::string KeyText(uint32_t key);

// Percent-escapes every byte but letters, digits and "-._~", for a path segment or a query
// value.
std::string EscapeUrlPart(std::string_view text);
// The addresses of the pages, escaped as needed.
std::string TopicUrl(std::string_view topic, std::optional<SortOrder> sort = std::nullopt);
std::string SnippetUrl(std::string_view topic, uint32_t key, std::string_view member = {},
                       std::string_view query = {});
std::string RawUrl(std::string_view topic, uint32_t key, std::string_view member = {});
std::string SearchUrl(std::string_view query);

}  // namespace serve
