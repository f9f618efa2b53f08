// The highlighting entry: names of styles and languages, the language of a file name, and the
// cut of a text into lines for the highlighter.
#include "highlight/highlight.h"

#include <array>

#include "highlight/highlight_run.h"

namespace highlight {
namespace {

// Indexed by the numeric value of Style, so the order here must follow the enumerators.
constexpr std::array<std::string_view, kStyleCount> kStyleNames = {
    "normal", "keyword", "comment", "string", "number", "preprocessor", "type"};

// Indexed by the numeric value of Language in the same way; a new language needs its name at the
// matching position.
constexpr std::array<std::string_view, 5> kLanguageNames = {"plain", "pascal", "c", "asm", "basic"};

struct Extension {
  std::string_view name;  // upper case, without the dot
  Language language;
};
// Searched from the top by LanguageOfFile. An entry in lower case would never match, since only
// the file's extension is folded.
constexpr Extension kExtensions[] = {
    {"PAS", Language::Pascal}, {"INC", Language::Pascal}, {"PP", Language::Pascal},
    {"DPR", Language::Pascal}, {"C", Language::C},        {"H", Language::C},
    {"CPP", Language::C},      {"HPP", Language::C},      {"ASM", Language::Asm},
    {"BAS", Language::Basic},  {"BI", Language::Basic},
};

// Folds ASCII a to z in the first argument only; the second must already be upper case.
bool SameUpperCase(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

// Where a line longer than kLongestLine is cut: after the last blank of its second half, else
// at the length itself.
size_t PieceEnd(std::string_view text, size_t begin, size_t end) {
  if (end - begin <= kLongestLine) return end;
  size_t limit = begin + kLongestLine;
  // i is the end of the piece, one past the blank, so the blank stays with the earlier piece.
  // Stopping at half the length keeps pieces from becoming tiny and makes each cut move forward.
  for (size_t i = limit; i > begin + kLongestLine / 2; --i)
    if (text[i - 1] == ' ' || text[i - 1] == '\t') return i;
  return limit;
}

// Pieces join without a gap. Each one but the last has its break end equal to its own end, meaning
// no line break follows; the last carries the real one. An empty line still adds one entry.
void AddLine(std::vector<Line>& lines, std::string_view text, size_t begin, size_t end,
             size_t breakEnd) {
  while (PieceEnd(text, begin, end) < end) {
    size_t pieceEnd = PieceEnd(text, begin, end);
    lines.push_back({begin, pieceEnd, pieceEnd});
    begin = pieceEnd;
  }
  lines.push_back({begin, end, breakEnd});
}

}  // namespace

std::string_view StyleName(Style style) {
  size_t index = size_t(style);
  return index < kStyleNames.size() ? kStyleNames[index] : "normal";
}

std::string_view LanguageName(Language language) {
  size_t index = size_t(language);
  return index < kLanguageNames.size() ? kLanguageNames[index] : "plain";
}

Language LanguageOfFile(std::string_view fileName) {
  // The directory goes first, so that a dot in it is not taken for the extension: "A.PAS\README"
  // is Plain.
  size_t slash = fileName.find_last_of("/\\:");
  if (slash != std::string_view::npos) fileName.remove_prefix(slash + 1);
  // Only the last dot counts: "X.PAS.BAK" is looked up as "BAK" and ends as Plain.
  size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return Language::Plain;
  std::string_view extension = fileName.substr(dot + 1);
  for (const Extension& entry : kExtensions)
    if (SameUpperCase(extension, entry.name)) return entry.language;
  return Language::Plain;
}

std::string_view StatusText(Status status) {
  switch (status) {
    case Status::kOk:
      return "highlighted";
    case Status::kDefinitionMissing:
      return "no language definition found";
    case Status::kDefinitionBroken:
      return "the language definition does not load";
  }
  return "unknown status";
}

// A break at the very end starts no further line. "a\r\n\r\nb" gives {0,1,3}, {3,3,5} and {5,6,6}.
std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) {
      AddLine(lines, text, begin, text.size(), text.size());
      break;
    }
    size_t breakEnd = end + 1;
    // CR LF is one break, while a lone CR or LF is a break by itself, so "\n\r" makes two.
    if (text[end] == '\r' && breakEnd < text.size() && text[breakEnd] == '\n') ++breakEnd;
    AddLine(lines, text, begin, end, breakEnd);
    begin = breakEnd;
  }
  return lines;
}

Status Highlight(std::string_view text, Language language, std::vector<Span>& spans) {
  spans.clear();
  Status status = Status::kOk;
  if (language != Language::Plain) {
    std::unique_ptr<Definition> definition;
    status = TakeDefinition(language, definition);
    if (status == Status::kOk) {
      HighlightLines(text, SplitLines(text), std::move(definition), spans);
      return status;
    }
  }
  // Reached for plain text and also when no definition could be had: the whole text becomes one
  // Normal span, and the status still tells the caller of the failure.
  AddSpan(spans, 0, text.size(), Style::Normal);
  return status;
}

}  // namespace highlight
