#include "reader/text_lines.h"

#include <algorithm>

#include "reader/collection.h"
#include "support/strings.h"

namespace reader {

TextLines::TextLines(std::string_view bytes) {
  const std::string_view text = ShownText(bytes);
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      widest_ = std::max(widest_, static_cast<int>(line.size()));
      lines_.push_back(std::move(line));
      line.clear();
    } else if (c == '\t') {
      line.append(kTabWidth - line.size() % kTabWidth, ' ');
    } else {
      line += c;
    }
  }
  if (!line.empty() || lines_.empty()) {
    widest_ = std::max(widest_, static_cast<int>(line.size()));
    lines_.push_back(std::move(line));
  }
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
