// The query language of `quib search` and the reader's search window.
//
//   word          a word, case-blind; identifiers as written: Get_Char, $3F8, TForm1.Click
//                 (a word with '.' or other separators inside is the phrase of its parts)
//   pre*          words that start with "pre"
//   "a phrase"    the words in this order, next to each other ("a phr"* : prefix on the last)
//   a b           both (AND may be written); a OR b; a NOT b (a without b)
//   ( ... )       grouping
//   NEAR(a b c, N)   all within N words of each other (10 when N is left out); a NEAR b,
//                 a NEAR/N b
//   subject:X  from:X  keywords:X  text:X   X (a word, phrase or group) in that field only
//   topic:NAME    only snippets of that topic file (DOS or DOS.QIB, DO* for a prefix)
//   key:NNNN      only the snippet named NNNN.PAS; key:1A2B3C4D the snippet of that key
//
// The operators are written in capitals; topic: and key: narrow the whole query (several of
// one kind take any of them).  Every word reaches the table as a quoted string of the
// expression built here, never as query syntax of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace search {

// Where a query is wrong: the character (from 1) and what is wrong there.
struct QueryError {
  size_t column = 0;
  std::string message;
};

// A phrase to look for in snippet texts: folded words (code page 437), the last one a prefix
// when `prefix`.
struct Phrase {
  std::vector<std::string> words;
  bool prefix = false;
};

struct Query {
  std::string match;                 // the full-text expression; "" when the query only narrows
  std::vector<std::string> phrases;  // each phrase of `match` as an expression of its own
  std::vector<std::string> topics;   // topic: values, upper case (a trailing '*': a prefix)
  std::vector<std::string> names;    // key:NNNN as member names, "0060.PAS"
  std::vector<uint32_t> keys;        // key:XXXXXXXX
  std::vector<Phrase> highlights;    // the phrases sought in the text (not those under NOT)
};

// False, with `error` set, for a query that is not valid.
bool ParseQuery(std::string_view text, Query& out, QueryError& error);

// The hits of a query's phrases in a text (code page 437): offset and length of each, in text
// order, overlapping hits merged.
struct Hit {
  uint32_t offset = 0;
  uint32_t length = 0;
};
std::vector<Hit> FindHits(std::string_view cp437, const std::vector<Phrase>& phrases);

}  // namespace search
