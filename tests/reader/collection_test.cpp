// The reader's collection model on real topic files: the topic list, a topic's snippets (also
// of a damaged file), a snippet's text up to its end mark, the sort orders, the text lines and
// the hits of a search.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "reader/collection.h"
#include "reader/text_lines.h"
#include "tests/reader/reader_fixture.h"

namespace reader_test {
namespace {

using namespace reader;

class Collection : public ReaderTest {
 protected:
  // The snippets of the topic file of that name, as the topic list leads to them.
  uint16_t Snippets(const std::string& name, std::vector<Snippet>& snippets) {
    support::Status status;
    for (const Topic& t : ListTopics("C:\\QUIB", status))
      if (t.name == name) return ReadSnippets(t, read_, snippets);
    return 2;
  }
  catalog::Topic read_;
};

TEST_F(Collection, TopicsCarryTheirTitleCountSizeAndNewestDate) {
  MakeCollection();
  Touch(C() / "QUIB" / "NOTES.TXT", "not a topic file");
  support::Status status{1};
  std::vector<Topic> topics = ListTopics("C:\\QUIB", status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(topics.size(), 2u);
  EXPECT_EQ(topics[0].name, "CRT.QIB");
  EXPECT_EQ(topics[0].title, "CRT ROUTINES");
  EXPECT_EQ(topics[0].count, 3u);
  EXPECT_EQ(topics[0].size, static_cast<int64_t>(fs::file_size(C() / "QUIB" / "CRT.QIB")));
  EXPECT_EQ(DateText(topics[0].newest), "1997-11-20");
  EXPECT_EQ(topics[1].name, "DOS.QIB");
  EXPECT_EQ(topics[1].count, 2u);
  EXPECT_EQ(topics[1].status, 0);
}

TEST_F(Collection, AMissingDirectoryAndAnEmptyOneAreToldApart) {
  support::Status status;
  EXPECT_TRUE(ListTopics("C:\\NOWHERE", status).empty());
  EXPECT_NE(status, 0);
  EXPECT_TRUE(ListTopics("C:\\QUIB", status).empty());
  EXPECT_EQ(status, 0);
}

TEST_F(Collection, ADamagedTopicFileShowsWhatPrecedesTheDamage) {
  MakeCollection();
  // The third member's method magic is spoiled: the walk stops there.
  const fs::path file = C() / "QUIB" / "CRT.QIB";
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  size_t third = 0;
  for (int i = 0; i < 3; ++i)
    third = bytes.find("-qb", i == 0 ? 0 : third + 1);
  ASSERT_NE(third, std::string::npos);
  {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(third));
    f.put('X');
  }
  std::vector<Snippet> part;
  EXPECT_NE(Snippets("CRT.QIB", part), 0);
  ASSERT_EQ(part.size(), 2u);
  EXPECT_EQ(part[1].Subject(), "Colours of the screen");
  support::Status status;
  std::vector<Topic> topics = ListTopics("C:\\QUIB", status);
  EXPECT_EQ(topics[0].count, 2u);
  EXPECT_NE(topics[0].status, 0);
}

TEST_F(Collection, TheTextIsTheStoredBytesAndShownUpToTheEndMark) {
  MakeCollection();
  std::vector<Snippet> snippets;
  ASSERT_EQ(Snippets("DOS.QIB", snippets), 0);
  std::string bytes;
  ASSERT_EQ(ReadSnippetText(read_, snippets[0], bytes), 0);
  EXPECT_EQ(bytes, PascalText("Free disk space", 2));
  EXPECT_EQ(ShownText(bytes), PascalText("Free disk space", 2).substr(0, bytes.find('\x1A')));
  // The file replaced by another since the list was read, the snippet's text changed in it:
  // the reading finds the snippet again by its key and gives the new file's bytes.
  const std::string before = bytes;
  fs::rename(C() / "QUIB" / "DOS.QIB", C() / "OLD.QIB");
  installer_test::MakeArchive(
      "C:\\QUIB\\DOS.QIB",
      {Member{"0009.PAS", "another one", 0, "DOS.QIB", "Other"},
       Member{"0001.PAS", before, snippets[0].fields.key, "DOS.QIB", "Free disk space"}});
  ASSERT_EQ(ReadSnippetText(read_, snippets[0], bytes), 0);
  EXPECT_EQ(bytes, before);
  fs::remove(C() / "QUIB" / "DOS.QIB");
  EXPECT_NE(ReadSnippetText(read_, snippets[0], bytes), 0);
}

TEST_F(Collection, SortOrdersFollowTheSortSetting) {
  MakeCollection();
  std::vector<Snippet> snippets;
  ASSERT_EQ(Snippets("CRT.QIB", snippets), 0);
  struct Case {
    int mode;
    std::vector<uint32_t> numbers;
  };
  for (const Case& c :
       {Case{0, {1, 2, 3}}, Case{1, {1, 2, 3}}, Case{2, {3, 2, 1}}, Case{3, {2, 1, 3}}}) {
    std::vector<const Snippet*> order;
    for (const Snippet& s : snippets)
      order.push_back(&s);
    SortSnippets(order, c.mode);
    std::vector<uint32_t> numbers;
    for (const Snippet* s : order)
      numbers.push_back(s->number);
    EXPECT_EQ(numbers, c.numbers) << c.mode;
  }
}

TEST(TextLinesTest, LinesEndAtAnyLineEndTabsExpandAndTheEndMarkEndsTheText) {
  TextLines text(
      "a\r\nb\nc\rd\te\r\n\x1A"
      "gone");
  ASSERT_EQ(text.Count(), 4);
  EXPECT_EQ(text.Line(0), "a");
  EXPECT_EQ(text.Line(2), "c");
  EXPECT_EQ(text.Line(3), "d       e");
  EXPECT_EQ(text.Widest(), 9);
  EXPECT_EQ(TextLines("").Count(), 1);
}

TEST(TextLinesTest, HitsAreFoundCaseBlindInTextOrder) {
  TextLines text("WriteLn('x');\r\nwriteln; WRITELN\r\n\x84writeln");
  const std::vector<Hit> hits = FindHits(text, "writeLN");
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ((std::vector<int>{hits[0].line, hits[0].col}), (std::vector<int>{0, 0}));
  EXPECT_EQ((std::vector<int>{hits[2].line, hits[2].col}), (std::vector<int>{1, 9}));
  EXPECT_EQ((std::vector<int>{hits[3].line, hits[3].col}), (std::vector<int>{2, 1}));
  EXPECT_EQ(hits[0].length, 7);
  EXPECT_TRUE(FindHits(text, "").empty());
  // Code page 437 letters compare by their upper case too.
  EXPECT_EQ(FindHits(text, "\x8E").size(), 1u);
}

}  // namespace
}  // namespace reader_test
