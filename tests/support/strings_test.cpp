/*
 * Runs the string helpers over tables of inputs and exact expected outputs: trimming, padding,
 * splitting, case folding, number texts, masks, comparison, byte search and checked allocation.
 * The tables hold mostly edge cases, such as empty, overlong or overflowing input and bytes above
 * 7Fh. The tests pass no values to one another; the one piece of module set-up is StartStrings,
 * which the case table test calls before it converts anything.
 */
#include "support/strings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Lets the sanitizer builds answer an impossible allocation with a null pointer,
// as the plain build does, so the failing GetMemChecked case can run there too.
extern "C" const char* __asan_default_options() {
  // AddressSanitizer's runtime finds this function by its unmangled name, so it needs C linkage
  // and a place outside the unnamed namespace.
  return "allocator_may_return_null=1";
}

namespace {

using namespace support;

TEST(Strings, TrimAndBlank) {
  struct Case {
    std::string in, lead, trail, both;
  };
  // The two ends differ: the trailing trim also takes CR, LF and tab, the leading one blanks
  // alone.
  const std::vector<Case> cases = {
      {"   ", " ", "", ""},
      {"", "", "", ""},
      {"  ab  ", "ab  ", "  ab", "ab"},
      {"ab\r\n\t ", "ab\r\n\t ", "ab", "ab"},
      {"\tab", "\tab", "\tab", "\tab"},  // only blanks lead
      {" a", "a", " a", "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimLead(c.in), c.lead) << '[' << c.in << ']';
    EXPECT_EQ(TrimTrail(c.in), c.trail) << '[' << c.in << ']';
    EXPECT_EQ(Trim(c.in), c.both) << '[' << c.in << ']';
  }
  EXPECT_TRUE(IsBlank(""));
  EXPECT_TRUE(IsBlank("   "));
  EXPECT_FALSE(IsBlank(" \t "));
}

TEST(Strings, PadAndCenter) {
  EXPECT_EQ(PadRight("ABCDEF", 4), "ABCD");
  EXPECT_EQ(PadRight("AB", 4), "AB  ");
  EXPECT_EQ(PadLeft("AB", 4), "  AB");
  // Overlong text keeps its first characters on this side too: ABCD, not CDEF.
  EXPECT_EQ(PadLeft("ABCDEF", 4), "ABCD");
  // An odd blank goes to the right: 5 - 2 leaves 3, one before and two after.
  EXPECT_EQ(Center("AB", 5), " AB  ");
  EXPECT_EQ(Center("ABC", 5), " ABC ");
  EXPECT_EQ(Center("ABCDEFG", 5), "ABCDE");
  EXPECT_EQ(Center("  AB  ", 4), " AB ");  // trimmed first
  EXPECT_EQ(FillString(3, '*'), "***");
  EXPECT_EQ(FillString(0, '*'), "");
  EXPECT_EQ(FillString(300, '*').size(), 255u);
}

TEST(Strings, SplitReplaceRemove) {
  std::string text = "FILE.QIB,TITLE", head;
  SplitAt(head, text, ',');
  EXPECT_EQ(head, "FILE.QIB");
  EXPECT_EQ(text, "TITLE");
  text = "FILE.QIB,TITLE";
  // Without the separator the whole text moves to the head and the rest becomes empty.
  SplitAt(head, text, ';');
  EXPECT_EQ(head, "FILE.QIB,TITLE");
  EXPECT_EQ(text, "");
  text = "A.B.C";
  ReplaceChar(text, '.', '\\');
  EXPECT_EQ(text, "A\\B\\C");
  text = "a-b c\x82";
  RemoveChars(text, CharSet::Of("- \x82"));
  EXPECT_EQ(text, "abc");
}

TEST(Strings, CaseTables) {
  StartStrings();
  // Upper-casing cannot be undone: 82h becomes the same plain E that an ordinary e does.
  EXPECT_EQ(UpperCase("abc\x82\x81\xA4z{"), "ABCE\x9A\xA5Z{");  // é->E, ü->Ü, ñ->Ñ
  EXPECT_EQ(LoCaseChar('\xA5'), '\xA4');
  EXPECT_EQ(LoCaseChar('\x80'), '\x87');
  EXPECT_EQ(LoCaseChar('Q'), 'q');
  // Only the ASCII letters and 80h..A5h may change.
  for (int c = 0; c < 256; ++c) {
    bool mayChange = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0x80 && c <= 0xA5);
    if (!mayChange) {
      // Both sides are char because bytes from 80h up turn negative where char is signed.
      EXPECT_EQ(UpCaseChar(char(c)), char(c)) << c;
      EXPECT_EQ(LoCaseChar(char(c)), char(c)) << c;
    }
  }
}

TEST(Strings, NumberTexts) {
  struct NumCase {
    int32_t value;
    int width;
    bool fill;
    std::string text;
  };
  // The width counts only with fill, which puts zeros before the sign too: -7 in 4 gives 00-7.
  const std::vector<NumCase> nums = {
      {7, 4, true, "0007"},   {7, 4, false, "7"},    {12345, 4, true, "12345"},
      {0, 0, false, "0"},     {-7, 4, true, "00-7"}, {-2147483647 - 1, 0, false, "-2147483648"},
      {200, 0, false, "200"}, {42, 3, true, "042"},
  };
  for (const NumCase& c : nums) {
    EXPECT_EQ(NumToText(c.value, c.width, c.fill), c.text) << c.value << ' ' << c.width;
  }
  EXPECT_EQ(HexText(200, 4), "00C8");
  EXPECT_EQ(HexText(200, 2), "C8");
  EXPECT_EQ(HexText(0xABCD, 4), "ABCD");
  EXPECT_EQ(HexText(0xABCD, 8), "0000ABCD");
  EXPECT_EQ(HexText(0xABCD, 12), "0000ABCD");
  EXPECT_EQ(HexText(0xABCD, 0), "");
}

TEST(Strings, FormatByMask) {
  // A # takes the next character, or a blank once the text has run out; characters such as - and (
  // are copied.
  EXPECT_EQ(FormatByMask("AB", "####"), "AB  ");
  EXPECT_EQ(FormatByMask("AB", "(#-#)"), "(A-B)");
  EXPECT_EQ(FormatByMask("abcd", "!*@#"), "abcd");
  EXPECT_EQ(FormatByMask("abcdef", "##"), "ab");
  EXPECT_EQ(FormatByMask("", "--"), "--");
}

TEST(Strings, TextToNumber) {
  struct Case {
    std::string text;
    bool ok;
    uint16_t word;
    uint8_t byte;
  };
  // The number is read as a signed 32-bit value and then cut to its low bits: 300 - 256 leaves 44
  // in the byte, and 70000 - 65536 leaves 4464 in the word.
  const std::vector<Case> cases = {
      {"300", true, 300, 44},
      {"  12", true, 12, 12},
      {"12 ", false, 0, 0},
      {"", false, 0, 0},
      {"   ", false, 0, 0},
      {"-1", true, 0xFFFF, 0xFF},
      {"+5", true, 5, 5},
      {"$1F", true, 0x1F, 0x1F},
      {"$abcd", true, 0xABCD, 0xCD},
      {"$", false, 0, 0},
      {"-", false, 0, 0},
      {"-$10", false, 0, 0},
      {"1x", false, 0, 0},
      {"2147483647", true, 0xFFFF, 0xFF},
      {"2147483648", false, 0, 0},
      {"-2147483648", true, 0, 0},
      {"-2147483649", false, 0, 0},
      {"$7FFFFFFF", true, 0xFFFF, 0xFF},
      {"$80000000", false, 0, 0},
      {"0000000000000000000070000", true, 70000 & 0xFFFF, 70000 & 0xFF},
  };
  for (const Case& c : cases) {
    // Starting from 99 shows that a failed conversion stores 0 instead of leaving the old value.
    uint16_t word = 99;
    uint8_t byte = 99;
    EXPECT_EQ(TextToWord(c.text, word), c.ok) << '[' << c.text << ']';
    EXPECT_EQ(word, c.word) << '[' << c.text << ']';
    EXPECT_EQ(TextToByte(c.text, byte), c.ok) << '[' << c.text << ']';
    EXPECT_EQ(byte, c.byte) << '[' << c.text << ']';
  }
}

TEST(Strings, CompareNoCase) {
  struct Case {
    std::string a, b;
    int result;
  };
  // 81h and 9Ah are a case pair to UpperCase but stay unequal here.
  const std::vector<Case> cases = {
      {"abc", "ABC", kSortsEqual}, {"ab", "ABC", kSortsBefore}, {"ABC", "ab", kSortsAfter},
      {"", "", kSortsEqual},       {"a", "B", kSortsBefore},    {"\x81", "\x9A", kSortsBefore},
      {"[", "a", kSortsAfter},  // a folds to A (41h) before [ (5Bh)
  };
  for (const Case& c : cases)
    EXPECT_EQ(CompareNoCase(c.a, c.b), c.result) << c.a << '/' << c.b;
}

TEST(Strings, SearchBytes) {
  const std::string block = "abcabd";
  EXPECT_EQ(SearchBytes(block.data(), 6, "abd", 3), 3);
  EXPECT_EQ(SearchBytes(block.data(), 6, "abc", 3), 0);
  EXPECT_EQ(SearchBytes(block.data(), 5, "abd", 3), kNotFound);  // only the first n bytes
  // An empty pattern is never found, unlike with std::string::find.
  EXPECT_EQ(SearchBytes(block.data(), 6, "", 0), kNotFound);
  EXPECT_EQ(SearchBytes(block.data(), 2, "abc", 3), kNotFound);
  EXPECT_EQ(SearchBytes(block.data(), 6, "x", 1), kNotFound);
}

TEST(Strings, MemoryHelpers) {
  char* block = nullptr;
  ASSERT_TRUE(GetMemChecked(block, 100));
  ASSERT_NE(block, nullptr);
  block[99] = 'x';
  FreeMemNil(block, 100);
  EXPECT_EQ(block, nullptr);
  FreeMemNil(block, 100);  // a null pointer is left alone
  // A non-null start value proves that the failed call itself sets the pointer to null.
  void* huge = reinterpret_cast<void*>(1);
  EXPECT_FALSE(GetMemChecked(huge, SIZE_MAX / 2));
  EXPECT_EQ(huge, nullptr);
}

}  // namespace
