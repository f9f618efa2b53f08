// Code as HTML: the highlighter's spans and the marks cut every line into pieces of one style
// and one marking each.
#include "serve/code_view.h"

#include <algorithm>

#include "serve/html.h"

namespace serve {
namespace {

using highlight::Span;
using highlight::Style;

size_t EndOf(const Span& span) {
  return span.offset + span.length;
}
size_t EndOf(const Mark& mark) {
  return mark.offset + mark.length;
}

// Walks the spans and the marks along the text, a piece at a time.
class PieceWriter {
 public:
  PieceWriter(std::string_view text, const std::vector<Span>& spans, const std::vector<Mark>& marks,
              std::string& html)
      : text_(text), spans_(spans), marks_(marks), html_(html) {}

  void WriteLine(size_t begin, size_t end) {
    size_t at = begin;
    while (at < end) {
      while (span_ < spans_.size() && EndOf(spans_[span_]) <= at)
        ++span_;
      while (mark_ < marks_.size() && EndOf(marks_[mark_]) <= at)
        ++mark_;
      // Only the end of a span is looked at, so spans are expected in order and without gaps; past
      // the last one the text is plain.
      Style style = span_ < spans_.size() ? spans_[span_].style : Style::Normal;
      size_t next = std::min(end, span_ < spans_.size() ? EndOf(spans_[span_]) : end);
      bool marked = mark_ < marks_.size() && marks_[mark_].offset <= at;
      // Before a mark the piece stops at its start, inside it at its end. Finished marks were
      // skipped above, so next is beyond at and the loop advances.
      if (mark_ < marks_.size())
        next = std::min(next, marked ? EndOf(marks_[mark_]) : marks_[mark_].offset);
      WritePiece(text_.substr(at, next - at), style, marked);
      at = next;
    }
  }

 private:
  void WritePiece(std::string_view piece, Style style, bool marked) {
    if (style != Style::Normal) {
      html_ += "<span class=\"";
      html_ += highlight::StyleName(style);
      html_ += "\">";
    }
    if (marked) html_ += "<mark>";
    AppendEscaped437(html_, piece);
    if (marked) html_ += "</mark>";
    if (style != Style::Normal) html_ += "</span>";
  }

  std::string_view text_;
  const std::vector<Span>& spans_;
  const std::vector<Mark>& marks_;
  std::string& html_;
  // Both cursors outlive a line, so a span or mark that crosses a line break goes on in the next
  // line.
  size_t span_ = 0;
  size_t mark_ = 0;
};

// Leaves two spans open, which CodeHtml closes after the line's pieces.
void OpenLine(std::string& html, size_t number) {
  std::string n = std::to_string(number);
  html += "<span class=\"line\" id=\"L" + n + "\"><a class=\"n\" href=\"#L" + n + "\">" + n +
          "</a><span class=\"text\">";
}

}  // namespace

std::string CodeHtml(std::string_view text, highlight::Language language,
                     const std::vector<Mark>& marks) {
  std::vector<Span> spans;
  (void)highlight::Highlight(text, language, spans);  // plain text when it cannot be done
  std::string html;
  html.reserve(text.size() * 3);
  PieceWriter writer(text, spans, marks, html);
  size_t begin = 0;
  size_t number = 1;
  while (true) {
    size_t end = text.find_first_of("\r\n", begin);
    OpenLine(html, number);
    writer.WriteLine(begin, end == std::string_view::npos ? text.size() : end);
    html += "</span></span>\n";
    if (end == std::string_view::npos) break;
    begin = end + 1;
    if (text[end] == '\r' && begin < text.size() && text[begin] == '\n') ++begin;
    // A break at the very end opens no further line: "a\r\nb\n" gives two lines, while empty text
    // still gives one.
    if (begin >= text.size()) break;
    ++number;
  }
  return html;
}

size_t LineOfOffset(std::string_view text, size_t offset) {
  size_t line = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
      ++line;
  }
  return line;
}

}  // namespace serve
