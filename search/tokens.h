// The words of a text as the words table sees them.
//
// A word is a run of letters, digits, '_' and '$' (so that identifiers such as Get_Char and hex
// numbers such as $3F8 are one word each), where the letters and digits are those of code page
// 437, accented ones included; everything else separates words.  Words compare case-blind and
// without accents.  These are the rules of the table's tokenizer (SQLite's unicode61 with '_'
// and '$' as word characters, over the text turned into UTF-8), kept here for the code page's
// bytes, so that a query's words are split and the hits in a text found as the table finds
// them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace search {

// The tokenizer setting of the words table.
inline constexpr const char* kTokenizer = "unicode61 tokenchars '_$'";

bool IsWordByte(uint8_t byte);
// The byte a word byte compares as: lower case, accents removed ('\x8E' A-umlaut is 'a').
uint8_t FoldByte(uint8_t byte);
std::string Fold(std::string_view cp437);

// One word of a text: where it is (bytes of code page 437) and its folded form.
struct Word {
  uint32_t offset = 0;
  uint32_t length = 0;
  std::string folded;
};
std::vector<Word> SplitWords(std::string_view cp437);

}  // namespace search
