/*
 * Turns a snippet's bytes into lines of screen cells and places search hits in them. The
 * constructor notes where each line starts, and Position() uses this to map a byte offset to line
 * and cell. HitsAt() converts byte hits that way, while FindHits() searches the expanded lines
 * directly; both give the same coordinates.
 */
#include "reader/text_lines.h"

#include <algorithm>

#include "reader/collection.h"
#include "support/strings.h"

namespace reader {

TextLines::TextLines(std::string_view bytes, const std::vector<uint8_t>* styles) {
  const std::string_view text = ShownText(bytes);
  text_ = text;
  lineStarts_.push_back(0);
  const bool styled = styles != nullptr && styles->size() >= text.size();
  std::string line;
  std::vector<uint8_t> lineStyles;
  auto finish = [&] {
    widest_ = std::max(widest_, static_cast<int>(line.size()));
    lines_.push_back(std::move(line));
    styles_.push_back(std::move(lineStyles));
    line.clear();
    lineStyles.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const uint8_t style = styled ? (*styles)[i] : 0;
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      finish();
      lineStarts_.push_back(i + 1);
      continue;
    }
    // A tab runs to the next multiple of 8: at cell 3 it adds 8 - 3 = 5 blanks.
    const size_t cells = c == '\t' ? kTabWidth - line.size() % kTabWidth : 1;
    line.append(cells, c == '\t' ? ' ' : c);
    if (styled) lineStyles.insert(lineStyles.end(), cells, style);
  }
  if (!line.empty() || lines_.empty()) finish();
  // A closing line end has noted a start for a line that never came: "a\r\n" has starts 0 and 3
  // but one line.
  lineStarts_.resize(lines_.size());
}

void TextLines::Position(size_t offset, int& line, int& col) const {
  const auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
  line = static_cast<int>(after - lineStarts_.begin()) - 1;
  col = 0;
  for (size_t i = lineStarts_[static_cast<size_t>(line)]; i < offset && i < text_.size(); ++i)
    col += text_[i] == '\t' ? kTabWidth - col % kTabWidth : 1;
}

std::vector<Hit> HitsAt(const TextLines& text, const std::vector<ByteHit>& hits) {
  std::vector<Hit> out;
  for (const ByteHit& h : hits) {
    Hit hit;
    text.Position(h.offset, hit.line, hit.col);
    int endLine = 0, endCol = 0;
    text.Position(h.offset + h.length, endLine, endCol);
    const int lineEnd = static_cast<int>(text.Line(hit.line).size());
    hit.length = (endLine == hit.line ? endCol : lineEnd) - hit.col;
    if (hit.length > 0) out.push_back(hit);
  }
  return out;
}

std::vector<Hit> FindHits(const TextLines& text, std::string_view needle) {
  std::vector<Hit> hits;
  if (needle.empty()) return hits;
  const std::string upper = support::UpperCase(needle);
  for (int i = 0; i < text.Count(); ++i) {
    const std::string line = support::UpperCase(text.Line(i));
    // Stepping by one also finds overlapping hits.
    for (size_t at = line.find(upper); at != std::string::npos; at = line.find(upper, at + 1))
      hits.push_back(Hit{i, static_cast<int>(at), static_cast<int>(upper.size())});
  }
  return hits;
}

}  // namespace reader
