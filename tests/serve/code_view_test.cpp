// Code as HTML: numbered lines with anchors, highlight classes, marks across styles, and
// nothing of the text ever read as markup.
#include "serve/code_view.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using highlight::Language;

std::string LineHtml(size_t n, const std::string& inner) {
  std::string s = std::to_string(n);
  return "<span class=\"line\" id=\"L" + s + "\"><a class=\"n\" href=\"#L" + s + "\">" + s +
         "</a><span class=\"text\">" + inner + "</span></span>\n";
}

struct Case {
  std::string text;
  Language language;
  std::vector<serve::Mark> marks;
  std::string html;
};

TEST(CodeView, TableOfTexts) {
  const Case cases[] = {
      {"", Language::Pascal, {}, LineHtml(1, "")},
      {"a\r\nb\r\n", Language::Plain, {}, LineHtml(1, "a") + LineHtml(2, "b")},
      {"a\n\nb", Language::Plain, {}, LineHtml(1, "a") + LineHtml(2, "") + LineHtml(3, "b")},
      {"a\rb", Language::Plain, {}, LineHtml(1, "a") + LineHtml(2, "b")},
      {"begin end",
       Language::Pascal,
       {},
       LineHtml(1, "<span class=\"keyword\">begin</span> <span class=\"keyword\">end</span>")},
      // A mark across a keyword's end and the blank after it.
      {"begin end",
       Language::Pascal,
       {{3, 4}},
       LineHtml(1,
                "<span class=\"keyword\">beg</span><span class=\"keyword\"><mark>in</mark>"
                "</span><mark> </mark><span class=\"keyword\"><mark>e</mark></span>"
                "<span class=\"keyword\">nd</span>")},
      // A comment over two lines is closed and opened again at the line's end.
      {"{ a\r\nb }",
       Language::Pascal,
       {},
       LineHtml(1, "<span class=\"comment\">{ a</span>") +
           LineHtml(2, "<span class=\"comment\">b }</span>")},
      {"</code><script>x</script>&amp;",
       Language::Plain,
       {},
       LineHtml(1, "&lt;/code&gt;&lt;script&gt;x&lt;/script&gt;&amp;amp;")},
      {"\xB0\xDB", Language::Plain, {{1, 1}}, LineHtml(1, "\xE2\x96\x91<mark>\xE2\x96\x88</mark>")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(serve::CodeHtml(c.text, c.language, c.marks), c.html) << c.text;
}

TEST(CodeView, LineOfOffset) {
  const std::string text = "ab\r\ncd\nef\rgh";
  EXPECT_EQ(serve::LineOfOffset(text, 0), 1u);
  EXPECT_EQ(serve::LineOfOffset(text, 3), 1u);
  EXPECT_EQ(serve::LineOfOffset(text, 4), 2u);
  EXPECT_EQ(serve::LineOfOffset(text, 7), 3u);
  EXPECT_EQ(serve::LineOfOffset(text, 10), 4u);
}

}  // namespace
