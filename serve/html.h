// HTML text: every text that reaches a page goes through these, escaped; texts from the
// collection are code-page-437 bytes and become UTF-8 on the way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace serve {

// UTF-8 text with & < > " ' as character references.
void AppendEscaped(std::string& html, std::string_view utf8);
std::string Escaped(std::string_view utf8);
// Code-page-437 bytes as escaped UTF-8 (each byte one character; controls as their symbols,
// tab and line ends kept).
void AppendEscaped437(std::string& html, std::string_view cp437);
std::string Escaped437(std::string_view cp437);

// A packed MS-DOS date as "1997-11-01" ("" for a date of 0).
std::string DateText(uint16_t dosDate);

// A whole page: the head with `title`, the bar with the search box (holding `query`), `body`,
// and the script.  `title` and `query` are UTF-8 and escaped here; `body` is HTML.
std::string PageHtml(std::string_view title, std::string_view query, std::string_view body);

}  // namespace serve
