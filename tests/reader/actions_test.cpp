// The screenless parts of extracting, copying and printing: file names, line ends, the OSC 52
// string, the printed pages and the print queues.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "reader/actions.h"

namespace reader {
namespace {

// Each snippet is number 7 and has the member name 0007.PAS unless the caller gives another, so
// the tests below can expect "#7" in page headers and 0007.PAS as a fallback name.
Snippet Named(const std::string& subject, const std::string& member = "0007.PAS") {
  Snippet s;
  s.number = 7;
  s.fields.subject = subject;
  s.fields.name = member;
  s.fields.author = "Ann Example";
  // Packed DOS date: 17 << 9 | 11 << 5 | 30 is 9086, which the print test expects back as
  // 1997-11-30.
  s.fields.date = static_cast<uint16_t>((1997 - 1980) << 9 | 11 << 5 | 30);
  return s;
}

// Runs of blanks and punctuation become one hyphen and none is left at either end. A subject with
// nothing usable in it falls back to the member name, the stem is cut at 40 characters, and an
// empty extension adds no dot.
TEST(Actions, ExtractNamesComeFromTheSubject) {
  struct Case {
    std::string subject, ext, name;
  };
  for (const Case& c : std::vector<Case>{
           {"Day of the week for any date", "PAS", "Day-of-the-week-for-any-date.PAS"},
           {"  CRC-16 (fast) / table!  ", "TXT", "CRC-16-fast-table.TXT"},
           {"\x84\x94\x81", "PAS", "0007.PAS"},
           {std::string(60, 'x'), "", std::string(40, 'x')},
       }) {
    EXPECT_EQ(ExtractName(Named(c.subject), c.ext), c.name) << c.subject;
  }
}

TEST(Actions, LineEndsAreTheChosenOnesAndTheEndMarkEndsTheText) {
  // CR LF, a lone LF and a lone CR each count as one line end. The last line, "d", has none before
  // the end mark and still gets one, while " junk" is dropped.
  const std::string text = "a\r\nb\nc\rd\x1A junk";
  EXPECT_EQ(WithLineEnds(text, true), "a\r\nb\r\nc\r\nd\r\n");
  EXPECT_EQ(WithLineEnds(text, false), "a\nb\nc\nd\n");
  EXPECT_EQ(ClipboardText("\x84\r\n"), "\xC3\xA4\n");  // CP437 84h is a-umlaut
}

TEST(Actions, Osc52CarriesTheTextInBase64) {
  struct Case {
    std::string text, encoded;
  };
  // Lengths 1, 2 and 3 cover the two padded forms and the unpadded one. An empty text still gives
  // the whole sequence, with nothing between the last semicolon and the BEL.
  for (const Case& c : std::vector<Case>{
           {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}}) {
    EXPECT_EQ(Osc52(c.text), "\x1b]52;c;" + c.encoded + "\x07") << c.text;
  }
}

TEST(Actions, TmuxPassthroughDoublesEveryEscape) {
  // Only the escape inside the wrapped string is doubled. The wrapper's own opening and closing
  // escapes stay single, and the BEL passes unchanged.
  EXPECT_EQ(TmuxPassthrough("\x1b]52;c;Zg==\x07"), "\x1bPtmux;\x1b\x1b]52;c;Zg==\x07\x1b\\");
}

TEST(Actions, PagesHaveHeadersPageNumbersAndFormFeeds) {
  std::string bytes;
  // At 36 text lines a page, 70 lines fill one page and put 34 on a second. The one-line snippet
  // then starts a page of its own, with its page numbers counted from 1 again.
  for (int i = 1; i <= 70; ++i)
    bytes += "line " + std::to_string(i) + "\r\n";
  const std::vector<SnippetText> snippets = {{"DOS.QIB", Named("Long one"), bytes},
                                             {"CRT.QIB", Named("Short one"), "x\r\n"}};
  const std::string pages = PrintPages(snippets, 40);
  // Three pages give two form feeds, one fewer than the pages, because they separate pages.
  EXPECT_EQ(std::count(pages.begin(), pages.end(), '\f'), 2);  // 2 pages, then 1
  EXPECT_NE(pages.find("DOS.QIB  #7  Long one\r\n"), std::string::npos);
  EXPECT_NE(pages.find("From: Ann Example   Date: 1997-11-30"), std::string::npos);
  EXPECT_NE(pages.find("Page 1 of 2"), std::string::npos);
  EXPECT_NE(pages.find("Page 2 of 2"), std::string::npos);
  EXPECT_NE(pages.find("CRT.QIB  #7  Short one"), std::string::npos);
  EXPECT_NE(pages.find("Page 1 of 1"), std::string::npos);
  // 36 text lines a page: line 37 opens the second page.
  EXPECT_LT(pages.find("line 36\r\n"), pages.find('\f'));
  EXPECT_GT(pages.find("line 37\r\n"), pages.find('\f'));
}

TEST(Actions, PrinterPortsNameTheQueuesOfTheirVariables) {
  ::setenv("QUIB_LPT2", "office", 1);
  ::unsetenv("QUIB_LPT1");
  // The name is looked up in the environment at the time of the call, as QUIB_ followed by the
  // port.
  EXPECT_EQ(QueueOf("LPT2"), "office");
  EXPECT_EQ(QueueOf("LPT1"), "");  // the system's default queue
  EXPECT_EQ(QueueOf("LPT4"), "");
  EXPECT_EQ(QueueOf("PRN"), "");
  ::unsetenv("QUIB_LPT2");
}

}  // namespace
}  // namespace reader
