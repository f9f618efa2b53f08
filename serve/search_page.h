// The search of the words table: the results page, and the hits of a query in one text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "search/index.h"
#include "serve/code_view.h"

namespace serve {

// The hits of the query's words and phrases in the code-page-437 `text`; none for an empty or
// invalid query.
std::vector<Mark> MarksOf(std::string_view query, std::string_view text);

// What a search found, or why it found nothing.
struct SearchView {
  std::string query;
  std::vector<search::Result> results;
  bool valid = true;
  search::QueryError error;
  std::string notice;  // from the words table's keeper
  bool filling = false;
  size_t limit = 0;
};

// The results, best first: each snippet's subject (a link to it, its hits marked there), its
// topic, author and date, and the first lines that hold hits, marked.  With no query, the
// query language.
std::string SearchPageHtml(const SearchView& view);

}  // namespace serve
