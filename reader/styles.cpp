#include "reader/styles.h"

#include <array>

#include "ui/screen_writer.h"

namespace reader {
namespace {

// Foregrounds of keyword, comment, string, number, preprocessor and type on each background.
struct Palette {
  uint8_t normalAttr;
  std::array<uint8_t, 6> fg;
};
constexpr Palette kPalettes[] = {
    {0x78, {0x1, 0x2, 0x4, 0x5, 0x6, 0x0}},  // LIGHTGRAY: dark grey on grey
    {0x1F, {0xE, 0x7, 0xA, 0xD, 0xC, 0xB}},  // BLUE
    {0x3F, {0x1, 0x8, 0xE, 0x4, 0x6, 0x0}},  // CYAN
    {0x2F, {0xE, 0x0, 0xB, 0x1, 0x6, 0x7}},  // GREEN
    {0x5F, {0xE, 0x0, 0xB, 0xA, 0x7, 0x9}},  // MAGENTA
    {0x4F, {0xE, 0x0, 0xB, 0xA, 0x7, 0x9}},  // RED
};

}  // namespace

uint8_t StyleAttr(highlight::Style style) {
  const ui::ColourScheme& c = ui::Colours();
  if (style == highlight::Style::Normal) return c.NormalAttr;
  const int index = static_cast<int>(style) - 1;
  for (const Palette& p : kPalettes) {
    if (p.normalAttr == c.NormalAttr) {
      return ui::Recolour(p.fg[static_cast<size_t>(index)], c.NormalAttr, ui::kForeground);
    }
  }
  // The monochrome scheme: keywords and types bright, the rest as normal text.
  const bool bright = style == highlight::Style::Keyword || style == highlight::Style::Type;
  return bright ? static_cast<uint8_t>(c.NormalAttr | 0x08) : c.NormalAttr;
}

std::vector<uint8_t> TextStyles(std::string_view text, std::string_view memberName) {
  std::vector<uint8_t> styles(text.size(), 0);
  const highlight::Language language = highlight::LanguageOfFile(memberName);
  if (language == highlight::Language::Plain) return styles;
  std::vector<highlight::Span> spans;
  if (highlight::Highlight(text, language, spans) != highlight::Status::kOk) return styles;
  for (const highlight::Span& s : spans) {
    for (size_t i = s.offset; i < s.offset + s.length && i < styles.size(); ++i)
      styles[i] = static_cast<uint8_t>(s.style);
  }
  return styles;
}

}  // namespace reader
