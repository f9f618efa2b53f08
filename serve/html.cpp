// Escaping and the frame every page shares.
#include "serve/html.h"

#include <cstdio>

#include "catalog/collection.h"

namespace serve {

// Escapes text for HTML and wraps page bodies in the shared frame. The byte loop here does the
// escaping for the rest: code-page-437 text is first converted by catalog::ToUtf8 and then takes
// the same path. PageHtml escapes its title and query this way but inserts the body untouched, so
// callers must escape whatever text they put into a body.
void AppendEscaped(std::string& html, std::string_view utf8) {
  for (char c : utf8) {
    switch (c) {
      case '&':
        html += "&amp;";
        break;
      case '<':
        html += "&lt;";
        break;
      case '>':
        html += "&gt;";
        break;
      case '"':
        html += "&quot;";
        break;
      case '\'':
        html += "&#39;";
        break;
      default:
        html += c;
    }
  }
}

std::string Escaped(std::string_view utf8) {
  std::string html;
  AppendEscaped(html, utf8);
  return html;
}

void AppendEscaped437(std::string& html, std::string_view cp437) {
  AppendEscaped(html, catalog::ToUtf8(cp437));
}

std::string Escaped437(std::string_view cp437) {
  std::string html;
  AppendEscaped437(html, cp437);
  return html;
}

// Day is in bits 0-4, month in bits 5-8, years since 1980 in bits 9-15. Example: 9057 = 17 * 512 +
// 11 * 32 + 1 gives "1997-11-01".
std::string DateText(uint16_t dosDate) {
  if (dosDate == 0) return "";
  char text[16];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", 1980u + (dosDate >> 9),
                unsigned(dosDate >> 5) & 15u, unsigned(dosDate) & 31u);
  return text;
}

std::string PageHtml(std::string_view title, std::string_view query, std::string_view body) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>";
  AppendEscaped(html, title);
  html +=
      " - quib</title><link rel=\"stylesheet\" href=\"/a/quib.css\">"
      "<script src=\"/a/quib.js\" defer></script></head>\n<body>"
      "<nav class=\"bar\"><a class=\"home\" href=\"/\">quib</a>"
      "<form class=\"search\" action=\"/search\" method=\"get\" role=\"search\">"
      "<input type=\"search\" name=\"q\" aria-label=\"Search the collection\" "
      "placeholder=\"Search: words, &quot;a phrase&quot;, pre*, from:name, topic:DOS\" value=\"";
  // This lands inside a double-quoted attribute, where a raw quote in the query would end the
  // value early.
  AppendEscaped(html, query);
  html += "\"><button type=\"submit\">Search</button></form></nav>\n<main>";
  html += body;
  html += "</main></body></html>\n";
  return html;
}

}  // namespace serve
