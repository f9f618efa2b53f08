// Highlighting: a table of small texts per language against their spans written as markup,
// the span list's promises over awkward bytes, big texts split between threads, and the
// language of a file name.
#include "highlight/highlight.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using highlight::Language;
using highlight::Span;
using highlight::Style;

// Short tags for the markup of expected spans: <k>begin</k>; Normal text stays bare.
std::string_view Tag(Style style) {
  // Normal falls out of the switch to the empty tag, which Markup writes as bare text. A style
  // without a case here would come out bare as well.
  switch (style) {
    case Style::Keyword:
      return "k";
    case Style::Comment:
      return "c";
    case Style::String:
      return "s";
    case Style::Number:
      return "n";
    case Style::Preprocessor:
      return "p";
    case Style::Type:
      return "t";
    case Style::Normal:
      break;
  }
  return "";
}

// Text that no span covers is missing from the result, so a gap makes a comparison fail. The text
// is not escaped: <dos.h> as a string becomes <s><dos.h></s>. An offset beyond the text makes
// substr throw.
std::string Markup(std::string_view text, const std::vector<Span>& spans) {
  std::string out;
  for (const Span& span : spans) {
    std::string_view tag = Tag(span.style);
    std::string_view piece = text.substr(span.offset, span.length);
    if (tag.empty()) {
      out += piece;
    } else {
      out += "<" + std::string(tag) + ">" + std::string(piece) + "</" + std::string(tag) + ">";
    }
  }
  return out;
}

std::vector<Span> SpansOf(std::string_view text, Language language) {
  std::vector<Span> spans;
  // EXPECT lets the function go on after a failure, so the caller still gets the spans that were
  // made and can report them.
  EXPECT_EQ(highlight::Highlight(text, language, spans), highlight::Status::kOk);
  return spans;
}

// In order, non-empty, covering the text, neighbours of different styles.
void ExpectWellFormed(std::string_view text, const std::vector<Span>& spans) {
  // Here next is where the following span has to begin. Spans of lengths 4 and 6 must start at 0
  // and 4 and leave next at 10, which must be the text's size. The ASSERTs return from this helper
  // alone; the calling test carries on.
  size_t next = 0;
  for (size_t i = 0; i < spans.size(); ++i) {
    ASSERT_EQ(spans[i].offset, next) << "span " << i;
    ASSERT_GT(spans[i].length, 0u) << "span " << i;
    if (i > 0) {
      ASSERT_NE(spans[i].style, spans[i - 1].style) << "span " << i;
    }
    next += spans[i].length;
  }
  EXPECT_EQ(next, text.size());
}

struct Case {
  Language language;
  std::string text;
  std::string markup;
};

// One row holds one text and its full expected markup. Some rows are there for what must not be
// marked: Beginning and Endless start with keywords but are names, and Plain leaves Pascal text
// alone. Quoted text and the character codes joined to it form a single string span.
const Case kCases[] = {
    {Language::Pascal, "uses Crt, Dos;", "<k>uses</k> Crt, Dos;"},
    {Language::Pascal, "UNIT Keys; INTERFACE IMPLEMENTATION END.",
     "<k>UNIT</k> Keys; <k>INTERFACE</k> <k>IMPLEMENTATION</k> <k>END</k>."},
    {Language::Pascal, "{ a } x (* b } *) y", "<c>{ a }</c> x <c>(* b } *)</c> y"},
    {Language::Pascal, "{$I DOSUTIL.INC} {$R-,S-} (*$F+*)",
     "<p>{$I DOSUTIL.INC}</p> <p>{$R-,S-}</p> <p>(*$F+*)</p>"},
    {Language::Pascal, "Mem[$B800:0] := $1F;", "Mem[<n>$B800</n>:<n>0</n>] := <n>$1F</n>;"},
    {Language::Pascal, "s := 'It''s'#13#10#$1B;", "s := <s>'It''s'#13#10#$1B</s>;"},
    {Language::Pascal, "x := 3.14 shl 2 shr 1;",
     "x := <n>3.14</n> <k>shl</k> <n>2</n> <k>shr</k> <n>1</n>;"},
    {Language::Pascal, "procedure Tick; interrupt; far; assembler;",
     "<k>procedure</k> Tick; <k>interrupt</k>; <k>far</k>; <k>assembler</k>;"},
    {Language::Pascal, "var Ticks: LongInt absolute $40:$6C;",
     "<k>var</k> Ticks: <t>LongInt</t> <k>absolute</k> <n>$40</n>:<n>$6C</n>;"},
    {Language::Pascal, "asm mov ax, 3 end; inline($CD/$21);",
     "<k>asm</k> mov ax, <n>3</n> <k>end</k>; <k>inline</k>(<n>$CD</n>/<n>$21</n>);"},
    {Language::Pascal, "begin\r\n  { two\r\n  lines }\r\nend.",
     "<k>begin</k>\r\n  <c>{ two\r\n  lines }</c>\r\n<k>end</k>."},
    {Language::Pascal, "Beginning := Endless;", "Beginning := Endless;"},
    {Language::C, "#include <dos.h>\nint x = 0x1F; /* c */",
     "<p>#include</p> <s><dos.h></s>\n<t>int</t> x = <n>0x1F</n>; <c>/* c */</c>"},
    {Language::Asm, "mov ax, 4C00h ; quit", "<k>mov</k> ax, <n>4C00h</n> <c>; quit</c>"},
    {Language::Asm, "Msg db 'Hi$', 0Dh, 0Ah\nmov word ptr [bx], 0FFFFh",
     "Msg <k>db</k> <s>'Hi$'</s>, <n>0Dh</n>, <n>0Ah</n>\n<k>mov</k> <t>word</t> <k>ptr</k> [bx], "
     "<n>0FFFFh</n>"},
    {Language::Basic, "REM $INCLUDE: 'QB.BI'\nDIM A AS INTEGER ' count\nPRINT \"hi\"; &HFF",
     "<p>REM $INCLUDE: 'QB.BI'</p>\n<k>DIM</k> A <k>AS</k> <t>INTEGER</t> <c>' count</c>\n"
     "<k>PRINT</k> <s>\"hi\"</s>; <n>&HFF</n>"},
    {Language::Plain, "begin { not Pascal } end", "begin { not Pascal } end"},
};

TEST(Highlight, TableOfCases) {
  for (const Case& c : kCases) {
    std::vector<Span> spans = SpansOf(c.text, c.language);
    // Needed beside the markup: Normal text bears no tags, so two Normal spans in a row, or an
    // empty one, would give the same markup as a correct list.
    ExpectWellFormed(c.text, spans);
    EXPECT_EQ(Markup(c.text, spans), c.markup)
        << highlight::LanguageName(c.language) << ": " << c.text;
  }
}

TEST(Highlight, AnyBytesComeBackCoveredAndUnchanged) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(25);
  std::string text;
  for (int i = 0; i < 20000; ++i)
    text += char(random() & 0xFF);
  // The length is given because the literal begins with a NUL; without it the string would end
  // there and be empty. The six bytes are NUL, the brace, two bytes above 0x7F, the closing brace
  // and 0x1A.
  text += std::string("\0{\xB0\xDB}\x1A", 6);
  for (Language language : {Language::Pascal, Language::C, Language::Asm, Language::Basic}) {
    std::vector<Span> spans = SpansOf(text, language);
    ExpectWellFormed(text, spans);
  }
}

TEST(Highlight, EmptyTextHasNoSpans) {
  // Not one span of length 0: a span may not be empty.
  EXPECT_TRUE(SpansOf("", Language::Pascal).empty());
}

TEST(Highlight, LongLinesAreCutIntoPieces) {
  std::string line;
  // No line feed is added, so all of this is a single line at least ten times the longest one
  // handled whole.
  while (line.size() < 10 * highlight::kLongestLine)
    line += "x := 'a b' + $FF; ";
  std::vector<Span> spans = SpansOf(line, Language::Pascal);
  ExpectWellFormed(line, spans);
  // A line given up as plain text would be one span, since neighbours must differ in style. Many
  // spans show that the pieces are still highlighted.
  EXPECT_GT(spans.size(), 100u);
}

// Built from a repeated block with a comment across a chunk boundary somewhere, the threaded
// result must equal the one of highlighting each block alone.
TEST(Highlight, BigTextsSplitBetweenThreadsAgreeWithSmallOnes) {
  const std::string block = "procedure P; { one\n line\n two } begin x := $10; end;\n(* open\n";
  const std::string closing = "*) begin end;\n";
  std::string text;
  // Whole units are added, so the size stays a multiple of the unit's. A unit has 61 + 301 + 14 =
  // 376 bytes, and the loop ends after 3192 of them, at 1,200,192 bytes.
  while (text.size() < 1'200'000)
    text += block + std::string(300, 'z') + "\n" + closing;
  std::vector<Span> big = SpansOf(text, Language::Pascal);
  ExpectWellFormed(text, big);
  std::string unit = block + std::string(300, 'z') + "\n" + closing;
  std::string expected;
  // One unit can stand for all because it closes the comment it opens: the next one starts in the
  // same state as the first. A new block that left a comment or string open would break this
  // comparison.
  std::string once = Markup(unit, SpansOf(unit, Language::Pascal));
  size_t units = text.size() / unit.size();
  for (size_t i = 0; i < units; ++i)
    expected += once;
  EXPECT_EQ(Markup(text, big), expected);
}

TEST(Highlight, LanguageOfFileName) {
  // The ending counts in either case, and just in the last part of the path: DIR.PAS\X is Plain
  // although its directory ends in .PAS. A name that is nothing but an ending still counts, while
  // "A." has an empty one.
  const std::pair<std::string_view, Language> cases[] = {
      {"DOSVER.PAS", Language::Pascal}, {"keys.inc", Language::Pascal},
      {"SCREEN.C", Language::C},        {"screen.h", Language::C},
      {"FAST.ASM", Language::Asm},      {"MENU.BAS", Language::Basic},
      {"README", Language::Plain},      {"NOTES.TXT", Language::Plain},
      {"DIR.PAS\\X", Language::Plain},  {"C:\\SRC\\A.PAS", Language::Pascal},
      {".PAS", Language::Pascal},       {"A.", Language::Plain},
  };
  for (const auto& [name, language] : cases)
    EXPECT_EQ(highlight::LanguageOfFile(name), language) << name;
}

TEST(Highlight, StyleNamesAreCssClasses) {
  EXPECT_EQ(highlight::StyleName(Style::Keyword), "keyword");
  EXPECT_EQ(highlight::StyleName(Style::Preprocessor), "preprocessor");
  EXPECT_EQ(highlight::StyleName(Style::Normal), "normal");
}

TEST(Highlight, OwnDefinitionsAreFoundBesideTheBuild) {
  // This asks for a directory name that is not empty; whether the definitions in it can be used is
  // for the table of cases to show.
  EXPECT_FALSE(highlight::DefinitionDirectory().empty());
}

}  // namespace
