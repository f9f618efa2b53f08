#include "reader/text_lines.h"

#include <algorithm>

#include "reader/collection.h"
#include "support/strings.h"

namespace reader {

TextLines::TextLines(std::string_view bytes, const std::vector<uint8_t>* styles) {
  const std::string_view text = ShownText(bytes);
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
      continue;
    }
    const size_t cells = c == '\t' ? kTabWidth - line.size() % kTabWidth : 1;
    line.append(cells, c == '\t' ? ' ' : c);
    if (styled) lineStyles.insert(lineStyles.end(), cells, style);
  }
  if (!line.empty() || lines_.empty()) finish();
}

std::vector<Hit> FindHits(const TextLines& text, std::string_view needle) {
  std::vector<Hit> hits;
  if (needle.empty()) return hits;
  const std::string upper = support::UpperCase(needle);
  for (int i = 0; i < text.Count(); ++i) {
    const std::string line = support::UpperCase(text.Line(i));
    for (size_t at = line.find(upper); at != std::string::npos; at = line.find(upper, at + 1))
      hits.push_back(Hit{i, static_cast<int>(at), static_cast<int>(upper.size())});
  }
  return hits;
}

}  // namespace reader
