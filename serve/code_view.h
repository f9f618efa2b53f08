// A snippet's text as HTML: numbered lines with anchors (#L12), highlighted by language, the
// hits of a search marked.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "highlight/highlight.h"

namespace serve {

// A stretch of the text to mark (a search hit): byte offsets, in order, not overlapping.
struct Mark {
  size_t offset = 0;
  size_t length = 0;
};

// The lines of the code-page-437 `text`, each a <span class="line" id="Ln"> holding its number
// (a link to itself) and its text in a <span class="text">, styled by the highlight classes,
// marks as <mark>; lines parted by line feeds, as in a <pre>.
std::string CodeHtml(std::string_view text, highlight::Language language,
                     const std::vector<Mark>& marks);

// The line (from 1) that holds the byte at `offset`.
size_t LineOfOffset(std::string_view text, size_t offset);

}  // namespace serve
