// Inside the highlight library: the definitions as GNU source-highlight states, and one run of
// its highlighter over a sequence of lines.
#pragma once

#include <srchilite/highlightstate.h>

#include <memory>
#include <string_view>
#include <vector>

#include "highlight/highlight.h"

namespace highlight {

// A language's definition built into highlight states, used by one run at a time: the states'
// shared pointers are counted at every token, and threads counting on the same states would
// take turns at every count.  Definitions are built once and kept for reuse.
struct Definition {
  Language language = Language::Plain;
  std::shared_ptr<void> builder;  // what the states were built with, kept with them
  srchilite::HighlightStatePtr mainState;
};
// A definition of `language` to use, a spare one or newly built; null and a status when none can
// be had.  GiveBack keeps it for the next user.
Status TakeDefinition(Language language, std::unique_ptr<Definition>& definition);
void GiveBack(std::unique_ptr<Definition> definition);

// A line of the text: its content and the line end behind it (CR LF, LF, CR or none).
struct Line {
  size_t begin = 0;
  size_t end = 0;       // end of the content
  size_t breakEnd = 0;  // end of the line end
};
std::vector<Line> SplitLines(std::string_view text);

// Highlights `lines` of `text` into spans, on several threads when the text is big; the
// definition (taken, not null) is the calling thread's.
void HighlightLines(std::string_view text, const std::vector<Line>& lines,
                    std::unique_ptr<Definition> definition, std::vector<Span>& spans);

// Appends a span, merged into the last one when their styles are the same.
void AddSpan(std::vector<Span>& spans, size_t offset, size_t length, Style style);

}  // namespace highlight
