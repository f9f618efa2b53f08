// The HTML of the pages, from what the shelf read.  Every text is escaped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalog/collection.h"
#include "serve/code_view.h"
#include "serve/route.h"
#include "serve/shelf.h"

namespace serve {

// The topic files: name, title and the number of snippets of each.
std::string TopicsPageHtml(const std::vector<TopicPtr>& topics);

// A topic's snippets in `order`, the column heads linking to the other orders.
std::string TopicPageHtml(const catalog::Topic& topic, SortOrder order);
// The snippets of a topic in an order: archive order, or ascending by author, subject or date
// (byte-wise), equal ones in archive order.
std::vector<const catalog::Snippet*> SortedSnippets(const catalog::Topic& topic, SortOrder order);

// A snippet: its header (which a printout repeats), the copy and download tools, its code.
// `query` is the search that led here; `marks` are its hits in `text`.
struct SnippetView {
  const catalog::Topic* topic = nullptr;
  const catalog::Snippet* snippet = nullptr;
  std::string_view text;
  std::vector<Mark> marks;
  std::string query;
};
std::string SnippetPageHtml(const SnippetView& view);

// A page for an error: the status line's words and a sentence.
std::string ErrorPageHtml(std::string_view heading, std::string_view message);

}  // namespace serve
