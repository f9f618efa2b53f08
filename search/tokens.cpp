#include "search/tokens.h"

#include <array>

namespace search {

namespace {

// What each byte of code page 437 is to the tokenizer: 0 a separator, otherwise the byte it
// compares as.  The upper half holds the letters and digits Unicode gives the code page:
// accented Latin letters fold to their plain ASCII letter, the others to themselves (or to the
// code page's lower-case form where it has one).
constexpr std::array<uint8_t, 256> BuildFolding() {
  std::array<uint8_t, 256> t{};
  for (int c = '0'; c <= '9'; ++c)
    t[c] = static_cast<uint8_t>(c);
  for (int c = 'a'; c <= 'z'; ++c)
    t[c] = static_cast<uint8_t>(c);
  for (int c = 'A'; c <= 'Z'; ++c)
    t[c] = static_cast<uint8_t>(c - 'A' + 'a');
  t['_'] = '_';
  t['$'] = '$';
  constexpr std::string_view kLatin =  // 0x80..0xA5
      "cueaaaaceeeiiiaae\x91\x91ooouuyou";
  for (size_t i = 0; i < kLatin.size(); ++i)
    t[0x80 + i] = static_cast<uint8_t>(kLatin[i]);
  t[0x9B] = t[0x9C] = t[0x9D] = t[0x9E] = 0;         // currency signs
  t[0x9F] = 0x9F;                                    // f with hook
  constexpr std::string_view kMoreLatin = "aiounn";  // 0xA0..0xA5
  for (size_t i = 0; i < kMoreLatin.size(); ++i)
    t[0xA0 + i] = static_cast<uint8_t>(kMoreLatin[i]);
  for (int c : {0xA6, 0xA7, 0xAB, 0xAC, 0xE0, 0xE1, 0xE2, 0xE3, 0xE5, 0xE6, 0xE7, 0xEB, 0xED, 0xEE,
                0xFC, 0xFD})
    t[c] = static_cast<uint8_t>(c);
  t[0xE4] = 0xE5;  // capital sigma: small sigma
  t[0xE8] = 0xED;  // capital phi: small phi
  t[0xE9] = 0xE9;  // theta
  t[0xEA] = 0xEA;  // omega
  return t;
}

constexpr std::array<uint8_t, 256> kFolding = BuildFolding();

}  // namespace

bool IsWordByte(uint8_t byte) {
  return kFolding[byte] != 0;
}

uint8_t FoldByte(uint8_t byte) {
  return kFolding[byte];
}

std::string Fold(std::string_view cp437) {
  std::string out(cp437);
  for (char& c : out)
    c = static_cast<char>(FoldByte(static_cast<uint8_t>(c)));
  return out;
}

std::vector<Word> SplitWords(std::string_view cp437) {
  std::vector<Word> words;
  size_t i = 0;
  while (i < cp437.size()) {
    if (!IsWordByte(static_cast<uint8_t>(cp437[i]))) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < cp437.size() && IsWordByte(static_cast<uint8_t>(cp437[i])))
      ++i;
    words.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(i - start),
                     Fold(cp437.substr(start, i - start))});
  }
  return words;
}

}  // namespace search
