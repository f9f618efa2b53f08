// Fuzz target: any bytes as a snippet's text, in the language the first byte picks.  The spans
// come back in order, each at least one byte, covering the whole text, neighbours of different
// styles, every style a known one.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "highlight/highlight.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr highlight::Language kLanguages[] = {highlight::Language::Pascal, highlight::Language::C,
                                              highlight::Language::Asm, highlight::Language::Basic,
                                              highlight::Language::Plain};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  highlight::Language language = kLanguages[data[0] % std::size(kLanguages)];
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<highlight::Span> spans;
  (void)highlight::Highlight(text, language, spans);
  size_t next = 0;
  for (size_t i = 0; i < spans.size(); ++i) {
    Check(spans[i].offset == next && spans[i].length > 0);
    Check(int(spans[i].style) < highlight::kStyleCount);
    if (i > 0) Check(spans[i].style != spans[i - 1].style);
    next += spans[i].length;
  }
  Check(next == text.size());
  return 0;
}
