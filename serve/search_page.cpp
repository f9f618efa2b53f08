// Search results and hits.
#include "serve/search_page.h"

#include "search/query.h"
#include "serve/html.h"
#include "serve/route.h"

namespace serve {
namespace {

// Renders the results page of a search and finds a query's hits in a single text. SearchPageHtml
// shows the language help for an empty query and otherwise goes through ResultsHtml, AppendResult
// and Excerpt, which quotes a few lines with their hits marked. Hits are byte offsets into
// code-page-437 text, so text is cut first and converted and escaped piece by piece. MarksOf
// yields the Mark form that the snippet page takes. This limit counts quoted lines per result, not
// hits.
constexpr size_t kLinesShown = 3;

// Finished HTML, inserted without escaping; a '<' or '&' meant as text has to be written here as a
// character reference.
constexpr std::string_view kLanguageHelp =
    "<table class=\"list help\"><tbody>"
    "<tr><td><code>word</code></td><td>a word, any case; identifiers as written: "
    "<code>Get_Char</code>, <code>$3F8</code></td></tr>"
    "<tr><td><code>pre*</code></td><td>words that start with <code>pre</code></td></tr>"
    "<tr><td><code>\"a phrase\"</code></td><td>the words in this order</td></tr>"
    "<tr><td><code>a b</code>, <code>a OR b</code>, <code>a NOT b</code>, <code>( )</code></td>"
    "<td>both, either, the one without the other, grouping</td></tr>"
    "<tr><td><code>NEAR(a b, 5)</code>, <code>a NEAR/5 b</code></td>"
    "<td>within 5 words of each other</td></tr>"
    "<tr><td><code>subject:</code> <code>from:</code> <code>keywords:</code> <code>text:</code>"
    "</td><td>in that field only</td></tr>"
    "<tr><td><code>topic:DOS</code>, <code>key:0060</code></td>"
    "<td>only that topic file, only that snippet</td></tr>"
    "</tbody></table>";

// Byte range of one line, end exclusive, without its line-end characters.
struct LineSpan {
  size_t begin;
  size_t end;
};

// Searches backward from the byte before the offset and forward from the offset itself. In
// "ab\r\ncd" with offset 4, the line feed at 3 gives begin 4, and no later line end gives end 6.
// At offset 0 there is no byte before, so begin is simply 0.
LineSpan LineAround(std::string_view text, size_t offset) {
  size_t begin = text.find_last_of("\r\n", offset == 0 ? 0 : offset - 1);
  begin = (begin == std::string_view::npos || offset == 0) ? 0 : begin + 1;
  size_t end = text.find_first_of("\r\n", offset);
  return {begin, end == std::string_view::npos ? text.size() : end};
}

// One line of a result's text with the hits in it marked.
void AppendMarkedLine(std::string& html, std::string_view text, LineSpan line,
                      const std::vector<search::Hit>& hits) {
  // Everything before this position has been written. Starting each hit no earlier than here also
  // keeps overlapping hits from repeating text.
  size_t at = line.begin;
  for (const search::Hit& hit : hits) {
    size_t begin = std::max<size_t>(hit.offset, at);
    size_t end = std::min<size_t>(size_t(hit.offset) + hit.length, line.end);
    // Drops hits that lie wholly outside the line or inside text already marked. For a line from
    // 10 to 30, a hit at 8 of length 4 is clipped to 10-12, while one at 40 clips to an empty
    // range.
    if (end <= begin) continue;
    AppendEscaped437(html, text.substr(at, begin - at));
    html += "<mark>";
    AppendEscaped437(html, text.substr(begin, end - begin));
    html += "</mark>";
    at = end;
  }
  AppendEscaped437(html, text.substr(at, line.end - at));
}

std::string Excerpt(const search::Result& result) {
  std::string_view text = result.text;
  std::string html;
  size_t shown = 0;
  // A line is recognised by its end offset. npos cannot equal one, as LineAround returns at most
  // the text's size, so the first line is not mistaken for a repeat.
  size_t lastEnd = std::string_view::npos;
  for (const search::Hit& hit : result.hits) {
    // Stopping at the first hit beyond the text, instead of skipping it, relies on the hits being
    // in ascending order.
    if (hit.offset >= text.size() || shown == kLinesShown) break;
    LineSpan line = LineAround(text, hit.offset);
    // Further hits on this line are already marked, because AppendMarkedLine receives the full hit
    // list.
    if (line.end == lastEnd) continue;
    lastEnd = line.end;
    html += "<span class=\"ln\">" + std::to_string(LineOfOffset(text, hit.offset)) + ":</span> ";
    AppendMarkedLine(html, text, line, result.hits);
    html += "\n";
    ++shown;
  }
  return html.empty() ? "" : "<pre>" + html + "</pre>";
}

void AppendResult(std::string& html, const SearchView& view, const search::Result& result) {
  const catalog::Snippet& snippet = result.snippet;
  // The member name goes in whether or not the key is shared, unlike in the topic page's links.
  // The query goes along so that the snippet page can mark its hits.
  std::string url = SnippetUrl(result.topic, snippet.key, snippet.name, view.query);
  html += "<li><a class=\"subject\" href=\"" + Escaped(url) + "\">" + Escaped437(snippet.subject) +
          "</a><div class=\"where\">" +
          Escaped437(result.title.empty() ? result.topic : result.title) + " (" +
          Escaped437(result.topic) + ", " + Escaped437(snippet.name) + ") &middot; " +
          Escaped437(snippet.author) + " &middot; " + DateText(snippet.date) + "</div>";
  html += Excerpt(result);
  html += "</li>";
}

std::string ResultsHtml(const SearchView& view) {
  if (!view.valid) {
    std::string html = "<p class=\"error\">";
    // A column above 0 is a position to report; with 0 the message stands alone.
    if (view.error.column > 0)
      html += "The query is not valid at character " + std::to_string(view.error.column) + ": ";
    return html + Escaped(view.error.message) + "</p>";
  }
  size_t count = view.results.size();
  std::string html = "<p class=\"note count\">";
  html += count == 0 ? "No snippet found"
                     : std::to_string(count) + (count == 1 ? " snippet" : " snippets");
  // Reaching the limit means there may be more matches, so the count is worded as the best of
  // them.
  if (count == view.limit) html += " (the best " + std::to_string(count) + ")";
  html += ", best first.</p><ol class=\"results\">";
  for (const search::Result& result : view.results)
    AppendResult(html, view, result);
  return html + "</ol>";
}

}  // namespace

std::vector<Mark> MarksOf(std::string_view query, std::string_view text) {
  std::vector<Mark> marks;
  search::Query parsed;
  search::QueryError error;
  // An invalid query gives no marks instead of an error, so the text can still be shown plain.
  if (query.empty() || !search::ParseQuery(query, parsed, error)) return marks;
  // Hits are clipped to the text: in 10 bytes, a hit at 8 of length 5 gets length 2. The offset
  // test comes first because the subtraction would wrap around for a hit beyond the end. The order
  // of the marks is that of FindHits.
  for (const search::Hit& hit : search::FindHits(text, parsed.highlights))
    if (hit.offset < text.size())
      marks.push_back({hit.offset, std::min<size_t>(hit.length, text.size() - hit.offset)});
  return marks;
}

std::string SearchPageHtml(const SearchView& view) {
  std::string body = "<h1>Search</h1>";
  if (!view.notice.empty()) body += "<p class=\"note\">" + Escaped(view.notice) + "</p>";
  if (view.filling)
    body +=
        "<p class=\"note\">The words table is being brought up to date; some snippets may "
        "be missing for now.</p>";
  // Looks at the query alone: with an empty one, results and errors in the view are not shown,
  // though the notices above still are.
  if (view.query.empty()) {
    body += "<p>Type a query in the box above. The query language:</p>";
    body += kLanguageHelp;
  } else {
    body += ResultsHtml(view);
  }
  return PageHtml(view.query.empty() ? "Search" : "Search: " + view.query, view.query, body);
}

}  // namespace serve
