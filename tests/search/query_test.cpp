// The query language: what each form becomes in the table's expression, the filters, the
// phrases sought in a text, and where an invalid query is wrong.
#include "search/query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds query strings to search::ParseQuery and checks both outcomes: the match expression with
// its topic, name and key filters, or the column and message of an error. The last two tests carry
// a parsed query's highlights on to search::FindHits and compare the places found in a text. A
// table row gives only the leading fields it needs and leaves the rest empty. The loop compares
// the empty ones too, so a row also shows that no stray filter came out of its query.
struct Case {
  const char* query;
  const char* match;
  std::vector<std::string> topics = {};
  std::vector<std::string> names = {};
  // Only the eight-digit form of key: lands here, as a number. The short form is a member name
  // instead: key:60 fills names with 0060.PAS and leaves keys empty.
  std::vector<uint32_t> keys = {};
};

// Separators inside a word make a phrase, so TForm1.Click becomes "TForm1 Click". Words side by
// side join with AND, which binds tighter than OR: a OR b c groups b with c. A chain of NOT stays
// flat, while a parenthesised right side keeps its own brackets. topic: and key: leave nothing in
// the expression, so topic:dos alone gives an empty match.
TEST(Query, FormsBecomeQuotedExpressions) {
  const Case cases[] = {
      {"crc", "\"crc\""},
      {"CRC32", "\"CRC32\""},
      {"Get_Char", "\"Get_Char\""},
      {"$3F8", "\"$3F8\""},
      {"TForm1.Click", "\"TForm1 Click\""},
      {"port[$3F8]", "\"port $3F8\""},
      {"Get*", "\"Get\" *"},
      {"TForm1.Cl*", "\"TForm1 Cl\" *"},
      {"\"uses crt\"", "\"uses crt\""},
      {"\"uses cr\"*", "\"uses cr\" *"},
      {"a b", "(\"a\" AND \"b\")"},
      {"a b c", "(\"a\" AND \"b\" AND \"c\")"},
      {"a NOT b NOT c", "(\"a\" NOT \"b\" NOT \"c\")"},
      {"a NOT (b NOT c)", "(\"a\" NOT (\"b\" NOT \"c\"))"},
      {"a AND b OR c", "((\"a\" AND \"b\") OR \"c\")"},
      {"a OR b c", "(\"a\" OR (\"b\" AND \"c\"))"},
      {"a NOT b", "(\"a\" NOT \"b\")"},
      {"(a OR b) NOT c", "((\"a\" OR \"b\") NOT \"c\")"},
      {"NEAR(mouse cursor)", "NEAR(\"mouse\" \"cursor\" , 10)"},
      {"NEAR(mouse \"int 33h\", 5)", "NEAR(\"mouse\" \"int 33h\" , 5)"},
      {"mouse NEAR cursor", "NEAR(\"mouse\" \"cursor\" , 10)"},
      {"mouse NEAR/3 cursor", "NEAR(\"mouse\" \"cursor\" , 3)"},
      {"subject:mouse", "{subject} : (\"mouse\")"},
      {"SUBJECT:(mouse OR rodent)", "{subject} : ((\"mouse\" OR \"rodent\"))"},
      {"from:Swag", "{author} : (\"Swag\")"},
      {"author:swag", "{author} : (\"swag\")"},
      {"keywords:crc text:\"xor ax\"", "({keywords} : (\"crc\") AND {text} : (\"xor ax\"))"},
      {"and or", "(\"and\" AND \"or\")"},  // operators are written in capitals
      {"x:=y", "\"x y\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"topic:dos crc", "\"crc\"", {"DOS"}},
      {"crc topic:DOS.QIB topic:crc*", "\"crc\"", {"DOS.QIB", "CRC*"}},
      {"topic:dos", "", {"DOS"}},
      {"key:60", "", {}, {"0060.PAS"}},
      {"key:0060.pas", "", {}, {"0060.PAS"}},
      {"key:1a2B3c4D key:0xFFFFFFFF", "", {}, {}, {0x1A2B3C4D, 0xFFFFFFFF}},
  };
  for (const Case& c : cases) {
    search::Query q;
    search::QueryError e;
    // ASSERT ends the whole test at the first row that fails to parse, since q would hold nothing
    // worth comparing; the message tells which query it was.
    ASSERT_TRUE(search::ParseQuery(c.query, q, e)) << c.query << ": " << e.message;
    EXPECT_EQ(q.match, c.match) << c.query;
    EXPECT_EQ(q.topics, c.topics) << c.query;
    EXPECT_EQ(q.names, c.names) << c.query;
    EXPECT_EQ(q.keys, c.keys) << c.query;
  }
}

TEST(Query, InvalidQueriesSayWhere) {
  struct Bad {
    const char* query;
    // Columns start at 1 and point at the token to blame, not at the gap: a OR gives 3, where OR
    // stands. A query of three blanks gives 4, one past its end. The last row gives 5 for its OR,
    // which begins at byte 7, because each accented letter takes two bytes.
    size_t column;
    const char* message;
  } cases[] = {
      {"", 1, "the query is empty"},
      {"   ", 4, "the query is empty"},
      {"\"uses crt", 1, "the quote is never closed"},
      {"a OR", 3, "OR needs a search after it"},
      {"OR a", 1, "OR needs a search before it"},
      {"NOT a", 1, "NOT needs a search before it"},
      {"a NOT", 3, "NOT needs a search after it"},
      {"a AND AND b", 3, "AND needs a search after it"},
      {"(a OR b", 1, "'(' is never closed"},
      {"a)", 2, "')' without '('"},
      {"()", 1, "'()' holds no search"},
      {"ge*t", 3, "'*' may only end a word"},
      {"*", 1, "'*' must follow the start of a word"},
      {":=", 1, ":= holds no word to search for"},
      {"\"--\"", 1, "\"--\" holds no word to search for"},
      {"subject: crc", 1, "subject: needs something to look for"},
      {"subject:(from:x)", 1, "subject: cannot hold another field"},
      {"a OR topic:dos", 6,
       "topic: narrows the whole query; it cannot stand inside OR, NOT or ( )"},
      {"key:12345", 1, "key: takes a snippet number (0060) or a key of 8 hex digits (1A2B3C4D)"},
      {"topic:\"dos\"", 1, "topic: takes a name"},
      {"NEAR(a b, x)", 11, "NEAR's distance must be a number of words"},
      {"NEAR(a b", 5, "NEAR( is never closed"},
      {"NEAR a", 1, "NEAR needs a search before it"},
      {"a NEAR (b)", 8, "NEAR joins words and phrases only"},
      {"\xE2\x82\xAC", 1, "'\xE2\x82\xAC' holds a character no snippet has"},
      {"\xC3\xA9t\xC3\xA9 OR", 5, "OR needs a search after it"},  // columns count characters
  };
  for (const Bad& c : cases) {
    search::Query q;
    search::QueryError e;
    EXPECT_FALSE(search::ParseQuery(c.query, q, e)) << c.query;
    EXPECT_EQ(e.column, c.column) << c.query;
    EXPECT_EQ(e.message, c.message) << c.query;
  }
}

TEST(Query, NestingHasALimit) {
  // 41 parentheses around one word.
  std::string parens = std::string(41, '(') + "a" + std::string(41, ')');
  // 40 parentheses, each holding an operator other than the one around it.
  std::string alternating = "a";
  // Even steps join by AND and odd ones by OR: first w0 (a), then w1 OR (w0 (a)). As neighbouring
  // levels differ in operator, none can be folded into the one around it.
  for (int i = 0; i < 40; ++i)
    alternating = "w" + std::to_string(i) + (i % 2 ? " OR (" : " (") + alternating + ")";
  search::Query q;
  search::QueryError e;
  EXPECT_FALSE(search::ParseQuery(parens, q, e));
  // Column 41 is the innermost opening parenthesis, the first one past the limit of 40.
  EXPECT_EQ(e.column, 41u);
  EXPECT_EQ(e.message, "the query nests too deeply");
  EXPECT_FALSE(search::ParseQuery(alternating, q, e));
  // Forty parentheses alone are accepted below, so here the operators must count towards the depth
  // as well. The error then points at the start of the query.
  EXPECT_EQ(e.column, 1u);
  EXPECT_EQ(e.message, "the query nests too deeply");
  // Taking one character off each end leaves 40 pairs, the deepest nesting allowed. q has been
  // through two refused parses by now and must still come out holding this query alone.
  EXPECT_TRUE(search::ParseQuery(parens.substr(1, parens.size() - 2), q, e)) << e.message;
  EXPECT_EQ(q.match, "\"a\"");
}

// Get_Char has no star, so get_character is no hit, and mouse is left out because it stands under
// NOT. The phrase port $3F8 matches across the bracket in any case, 9 bytes from offset 15. TF*
// marks the whole word tForm1, not just its first two letters, and stops at the dot.
TEST(Query, HitsComeFromThePhrasesOutsideNotAndOtherFields) {
  search::Query q;
  search::QueryError e;
  ASSERT_TRUE(search::ParseQuery("Get_Char OR \"port $3F8\" NOT mouse subject:crc TF*", q, e));
  const std::string text = "x := Get_Char; PORT[$3f8] := 1; mouse; get_character; tForm1.Click";
  std::vector<std::pair<std::string, uint32_t>> hits;
  for (const search::Hit& h : search::FindHits(text, q.highlights))
    hits.emplace_back(text.substr(h.offset, h.length), h.offset);
  EXPECT_EQ(hits, (std::vector<std::pair<std::string, uint32_t>>{
                      {"Get_Char", 5}, {"PORT[$3f8", 15}, {"tForm1", 54}}));
}

TEST(Query, AccentsAndCaseFoldInHits) {
  search::Query q;
  search::QueryError e;
  // The literal is split because a hex escape takes in every hex digit after it: the b and e of
  // ber would otherwise become part of \xBC.
  ASSERT_TRUE(
      search::ParseQuery("CAFE \"\xC3\xBC"
                         "ber alles\"",
                         q, e));
  const std::string text =
      "caf\x82 \x9A"
      "BER  Alles";  // cp437 e-acute, U-umlaut
  // The query is UTF-8 but the text has one byte per character, and offsets count bytes of the
  // text. The second hit is 11 long: four letters, two blanks and five letters, although the query
  // has a single blank there.
  const std::vector<search::Hit> hits = search::FindHits(text, q.highlights);
  // The count has to hold before hits[0] and hits[1] are read.
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].offset, 0u);
  EXPECT_EQ(hits[0].length, 4u);
  EXPECT_EQ(hits[1].offset, 5u);
  EXPECT_EQ(hits[1].length, 11u);
}

}  // namespace
