// Syntax highlighting of snippet texts: a text becomes a list of styled spans, which the reader
// draws as screen attributes and the browser view as CSS classes.
//
// Texts are code-page-437 bytes as the archives hold them; every byte is allowed (control
// characters, NUL, bytes of 80h and up) and comes back inside some span unchanged.  The spans
// are byte offsets into that text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace highlight {

enum class Style : uint8_t { Normal, Keyword, Comment, String, Number, Preprocessor, Type };
inline constexpr int kStyleCount = 7;
// The style's class name, as CSS classes use it: "normal", "keyword", "comment", "string",
// "number", "preprocessor", "type".
std::string_view StyleName(Style style);

enum class Language : uint8_t { Plain, Pascal, C, Asm, Basic };
// The language of a snippet by its file name's extension, case-blind: .PAS .INC .PP .DPR
// Pascal; .C .H .CPP .HPP C; .ASM 8086 assembler; .BAS .BI basic; plain text otherwise.
Language LanguageOfFile(std::string_view fileName);
// "plain", "pascal", "c", "asm", "basic".
std::string_view LanguageName(Language language);

struct Span {
  size_t offset = 0;
  size_t length = 0;
  Style style = Style::Normal;
  bool operator==(const Span&) const = default;
};

enum class [[nodiscard]] Status : uint8_t{
    kOk,
    kDefinitionMissing,  // the language's definition file was not found
    kDefinitionBroken,   // it was found but does not load
};
std::string_view StatusText(Status status);

// The spans of `text` in `language`: in order, each at least one byte, together covering the
// whole text, neighbours of different styles.  A line's end (CR, LF) takes the style of what
// goes on across it: a comment open at the end of a line keeps the line end inside it.
// Lines longer than kLongestLine are highlighted in pieces of about that length (cut after a
// blank where there is one), since matching costs grow with the square of a line's length.
// When the definition cannot be had, the whole text is one Normal span and the status says why.
// Safe to call from several threads at once; big texts are highlighted on several threads.
Status Highlight(std::string_view text, Language language, std::vector<Span>& spans);
inline constexpr size_t kLongestLine = 256;

// The directory our own definitions are read from: share/quib/highlight under the program's
// directory's parent (an installed program, or the build tree), searched up to two levels up
// from the program.  Empty when there is none.
std::string DefinitionDirectory();

}  // namespace highlight
