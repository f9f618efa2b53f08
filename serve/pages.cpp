// Topic list, topic and snippet pages.
#include "serve/pages.h"

#include <algorithm>

#include "highlight/highlight.h"
#include "serve/html.h"

namespace serve {
namespace {

// Builds the bodies of the topic list, topic, snippet and error pages as strings and hands each to
// PageHtml for the frame. Collection text goes through Escaped437 on its way into a body,
// addresses through Link or Escaped, while the small Append helpers insert their content as
// finished HTML. Titles for PageHtml are passed as plain UTF-8, since it escapes them itself.
// These heads are indexed by SortOrder's numbering, so both must change together.
constexpr std::string_view kColumnHeads[kSortOrders] = {"No.", "From", "Subject", "Date"};

void AppendCell(std::string& html, std::string_view cssClass, std::string_view content) {
  html += "<td class=\"";
  html += cssClass;
  html += "\">";
  html += content;
  html += "</td>";
}

// Escapes the address but not the content, which must already be HTML. The escaping matters for
// addresses with two parameters, whose '&' becomes "&amp;".
std::string Link(std::string_view url, std::string_view contentHtml) {
  return "<a href=\"" + Escaped(url) + "\">" + std::string(contentHtml) + "</a>";
}

// Gives the name only when the key is in the set, to tell apart snippets that one key would not.
// The empty string otherwise makes SnippetUrl leave out the m parameter.
std::string MemberFor(const catalog::Snippet& snippet, const std::set<uint32_t>& sharedKeys) {
  return sharedKeys.count(snippet.key) ? snippet.name : std::string();
}

void AppendColumnHeads(std::string& html, const catalog::Topic& topic, SortOrder current) {
  html += "<thead><tr>";
  for (int i = 0; i < kSortOrders; ++i) {
    // The index serves as both the order and the position in kColumnHeads, so a head's label and
    // its link agree.
    SortOrder order = SortOrder(i);
    html += "<th>";
    html += "<a href=\"" + Escaped(TopicUrl(topic.file.name, order)) + "\"";
    if (order == current) html += " class=\"current\" aria-sort=\"ascending\"";
    html += ">";
    html += kColumnHeads[i];
    if (order == current) html += " &#9662;";
    html += "</a></th>";
  }
  html += "</tr></thead>";
}

void AppendHeaderField(std::string& html, std::string_view name, std::string_view valueHtml) {
  html += "<dt>";
  html += name;
  html += "</dt><dd>";
  html += valueHtml;
  html += "</dd>";
}

// Marks as the hits of the first lines: a note with links to the lines that hold hits.
std::string HitLinks(std::string_view text, const std::vector<Mark>& marks) {
  if (marks.empty()) return "";
  std::string html = "<p class=\"note hits\">" + std::to_string(marks.size()) +
                     (marks.size() == 1 ? " hit" : " hits") + ", on line";
  std::vector<size_t> lines;
  for (const Mark& mark : marks) {
    size_t line = LineOfOffset(text, mark.offset);
    // Comparing with the last entry is enough to drop duplicates because marks come in ascending
    // offset order.
    if (lines.empty() || lines.back() != line) lines.push_back(line);
  }
  html += lines.size() == 1 ? " " : "s ";
  // Caps the links, not the hit count: with hits on 25 lines, the first 20 are linked and ", ..."
  // follows.
  constexpr size_t kMostLinks = 20;
  for (size_t i = 0; i < lines.size() && i < kMostLinks; ++i) {
    if (i > 0) html += ", ";
    std::string n = std::to_string(lines[i]);
    html += "<a href=\"#L" + n + "\">" + n + "</a>";
  }
  if (lines.size() > kMostLinks) html += ", ...";
  return html + "</p>";
}

}  // namespace

std::string TopicsPageHtml(const std::vector<TopicPtr>& topics) {
  std::string body = "<h1>Topics <small>" + std::to_string(topics.size()) + " topic files";
  // Summed ahead of the table because the heading that shows the total comes before the rows.
  size_t total = 0;
  for (const TopicPtr& topic : topics)
    total += topic->snippets.size();
  body += ", " + std::to_string(total) + " snippets</small></h1>";
  if (topics.empty()) body += "<p class=\"note\">This directory holds no topic files.</p>";
  body +=
      "<table class=\"list topics\"><thead><tr><th>Topic file</th><th>Title</th>"
      "<th>Snippets</th></tr></thead><tbody>";
  for (const TopicPtr& topic : topics) {
    body += "<tr>";
    AppendCell(body, "file", Link(TopicUrl(topic->file.name), Escaped437(topic->file.name)));
    std::string title = Escaped437(Shelf::TitleOf(*topic));
    // Added after the title was escaped, since this part is markup.
    if (topic->status != 0) title += " <span class=\"error\">(damaged: read in part)</span>";
    AppendCell(body, "title", title);
    AppendCell(body, "count", std::to_string(topic->snippets.size()));
    body += "</tr>";
  }
  body += "</tbody></table>";
  return PageHtml("Topics", "", body);
}

// Returns pointers into topic.snippets, so the topic must outlive the result and its snippet list
// must not change meanwhile. The list itself is not reordered.
std::vector<const catalog::Snippet*> SortedSnippets(const catalog::Topic& topic, SortOrder order) {
  std::vector<const catalog::Snippet*> sorted;
  for (const catalog::Snippet& snippet : topic.snippets)
    sorted.push_back(&snippet);
  // Makes a comparator out of a field getter. The text getters return views into the snippets, so
  // comparing copies no strings.
  auto by = [](auto field) {
    return [field](const catalog::Snippet* a, const catalog::Snippet* b) {
      return field(*a) < field(*b);
    };
  };
  switch (order) {
    // The pointers were collected in archive order already.
    case SortOrder::Number:
      break;
    case SortOrder::From:
      // The stable sort keeps snippets with the same author in archive order; a plain std::sort
      // would not promise that. The other two sorts rely on the same property.
      std::stable_sort(sorted.begin(), sorted.end(),
                       by([](const catalog::Snippet& s) { return std::string_view(s.author); }));
      break;
    case SortOrder::Subject:
      std::stable_sort(sorted.begin(), sorted.end(),
                       by([](const catalog::Snippet& s) { return std::string_view(s.subject); }));
      break;
    // Packed dates compare correctly as plain numbers because the year holds the highest bits,
    // then month, then day. A date of 0, shown as blank, sorts first.
    case SortOrder::Date:
      std::stable_sort(sorted.begin(), sorted.end(),
                       by([](const catalog::Snippet& s) { return s.date; }));
      break;
  }
  return sorted;
}

std::string TopicPageHtml(const catalog::Topic& topic, SortOrder order) {
  // Kept as code-page-437 bytes because it is used two ways: escaped for the heading here, and
  // converted without escaping for PageHtml below. Passing the escaped form there would show
  // "&amp;amp;" for an '&'.
  std::string title = Shelf::TitleOf(topic);
  std::string body = "<h1>" + Escaped437(title) + " <small>" + Escaped437(topic.file.name) + ", " +
                     std::to_string(topic.snippets.size()) + " snippets</small></h1>";
  if (topic.status.Failed())
    body +=
        "<p class=\"error\">This topic file is damaged; the snippets before the damage "
        "are listed.</p>";
  body += "<table class=\"list snippets\">";
  AppendColumnHeads(body, topic, order);
  body += "<tbody>";
  // Computed once for the topic rather than once per row; MemberFor looks each key up in it.
  std::set<uint32_t> shared = Shelf::SharedKeys(topic);
  for (const catalog::Snippet* snippet : SortedSnippets(topic, order)) {
    std::string url = SnippetUrl(topic.file.name, snippet->key, MemberFor(*snippet, shared));
    body += "<tr>";
    AppendCell(body, "num", Link(url, Escaped437(snippet->name)));
    AppendCell(body, "from", Escaped437(snippet->author));
    AppendCell(body, "subject", Link(url, Escaped437(snippet->subject)));
    AppendCell(body, "date", DateText(snippet->date));
    body += "</tr>";
  }
  body += "</tbody></table>";
  return PageHtml(catalog::ToUtf8(title), "", body);
}

// Both pointers in the view are dereferenced at once, so the caller must set them. view.text and
// view.marks must belong together, as the marks are byte offsets into that text.
std::string SnippetPageHtml(const SnippetView& view) {
  const catalog::Topic& topic = *view.topic;
  const catalog::Snippet& snippet = *view.snippet;
  std::string topicTitle = Shelf::TitleOf(topic);
  // The printout's head, on every page.
  std::string body = "<div class=\"printhead\">" + Escaped437(topicTitle) + " (" +
                     Escaped437(topic.file.name) + ") &middot; " + Escaped437(snippet.subject) +
                     " &middot; " + Escaped437(snippet.author) + " &middot; " +
                     DateText(snippet.date) + "</div>";
  body += "<article class=\"snippet\"><h1>" + Escaped437(snippet.subject) + "</h1>";
  body += "<dl class=\"head\">";
  AppendHeaderField(body, "Topic",
                    Link(TopicUrl(topic.file.name), Escaped437(topicTitle)) + " (" +
                        Escaped437(topic.file.name) + ")");
  AppendHeaderField(body, "From", Escaped437(snippet.author));
  AppendHeaderField(body, "Date", DateText(snippet.date));
  AppendHeaderField(body, "Member",
                    Escaped437(snippet.name) + ", " + std::to_string(snippet.size) +
                        " bytes, key " + KeyText(snippet.key));
  if (!snippet.keywords.empty()) AppendHeaderField(body, "Keywords", Escaped437(snippet.keywords));
  body += "</dl>";
  // Same rule as MemberFor: the download address names the member only when the key alone would be
  // ambiguous.
  std::string member = Shelf::SharedKeys(topic).count(snippet.key) ? snippet.name : "";
  body += "<div class=\"tools\"><a class=\"download\" download href=\"" +
          Escaped(RawUrl(topic.file.name, snippet.key, member)) + "\">Download</a></div>";
  // These links point at the "#L" anchors that CodeHtml creates below. Both calls get the same
  // text and marks, which keeps the line numbers in step.
  body += HitLinks(view.text, view.marks);
  body += "<pre class=\"code\"><code>";
  // The snippet's member name decides the highlighting language. The result is already HTML and
  // must not be escaped again.
  body += CodeHtml(view.text, highlight::LanguageOfFile(snippet.name), view.marks);
  body += "</code></pre></article>";
  return PageHtml(catalog::ToUtf8(snippet.subject), view.query, body);
}

// Takes UTF-8, unlike the collection's texts, hence Escaped rather than Escaped437. The heading
// reaches PageHtml unescaped, because that escapes it for the title.
std::string ErrorPageHtml(std::string_view heading, std::string_view message) {
  std::string body = "<h1>" + Escaped(heading) + "</h1><p>" + Escaped(message) +
                     "</p><p><a href=\"/\">The topics</a></p>";
  return PageHtml(heading, "", body);
}

}  // namespace serve
