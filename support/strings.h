// Text, number and memory helpers shared by every subsystem.
//
// Texts are std::string values holding code-page-437 bytes.  Results are texts of
// at most 255 characters, like every text of the system; widths and counts are
// clamped to 0..255.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace support {

// Start-up step of the string module: fills the upper-case table.  The host has no
// DOS country information, so the built-in table is kept (see strings.cpp).
void StartStrings();

// a..z -> A..Z; 80h..A5h through the upper-case table; everything else unchanged.
char UpCaseChar(char c);
// A..Z -> a..z; 80h..A5h through the fixed lower-case table; everything else unchanged.
char LoCaseChar(char c);
std::string UpperCase(std::string_view text);

std::string FillString(int count, char c);  // count copies of c
bool IsBlank(std::string_view text);        // empty or blanks (20h) only
// Leading blanks removed, but the last character always stays (three blanks -> one).
std::string TrimLead(std::string_view text);
// Trailing characters of code 20h or below removed (blanks, CR, LF, tab, ...).
std::string TrimTrail(std::string_view text);
std::string Trim(std::string_view text);  // TrimLead(TrimTrail(text))
// Padded with blanks (on the right / on the left) to `width`, or cut to its first
// `width` characters.
std::string PadRight(std::string_view text, int width);
std::string PadLeft(std::string_view text, int width);
// The trimmed text centred in `width` characters (an odd blank goes right), or its
// first `width` characters when longer.
std::string Center(std::string_view text, int width);
// When c occurs in text: head = the part before its first occurrence and that part
// and c are removed from text.  Otherwise head = text and text becomes empty.
void SplitAt(std::string& head, std::string& text, char c);
void ReplaceChar(std::string& text, char from, char to);

// A set of characters: bit k of byte k div 8 stands for character k.
struct CharSet {
  std::array<uint8_t, 32> bits{};
  static CharSet Of(std::string_view members);
  void Add(char c) { bits[uint8_t(c) >> 3] |= uint8_t(1u << (uint8_t(c) & 7)); }
  bool Contains(char c) const { return (bits[uint8_t(c) >> 3] >> (uint8_t(c) & 7)) & 1u; }
};
void RemoveChars(std::string& text, const CharSet& set);

// Decimal text right-aligned in `width`; with zeroFill the blanks among the first
// `width` characters become 0, without it the bare number is returned.
std::string NumToText(int32_t value, int width, bool zeroFill);
// The last `digits` of the 8-digit upper-case hexadecimal form of value.
std::string HexText(uint16_t value, int digits);
// Display string of an input field: each of ! # * @ in the picture takes the next
// value character (a blank once the value is used up); others are copied.
std::string FormatByMask(std::string_view value, std::string_view picture);
// Decimal with optional sign, or $ and hex digits, after leading blanks; the value
// must fit in signed 32 bits and is stored keeping its low bits.  Invalid: false, 0.
bool TextToByte(std::string_view text, uint8_t& number);
bool TextToWord(std::string_view text, uint16_t& number);

constexpr uint16_t kNotFound = 0xFFFF;
// Offset of the first occurrence of the m pattern bytes within the first n bytes of
// block, or kNotFound (also for an empty pattern or a block shorter than it).
uint16_t SearchBytes(const void* block, uint16_t n, const void* pattern, uint16_t m);

// Case-blind comparison (only a..z folded).
constexpr int kSortsBefore = 0, kSortsEqual = 1, kSortsAfter = 2;
int CompareNoCase(std::string_view a, std::string_view b);

// Allocation that may fail without harm: true and the block, or false and a null
// pointer (the allocation-failure error of the runtime is held off meanwhile).
bool GetMemChecked(void*& block, size_t size);
// Releases a block from GetMemChecked (when not null) and sets the pointer to null.
void FreeMemNil(void*& block, size_t size);

template <class T>
bool GetMemChecked(T*& block, size_t size) {
  void* p = nullptr;
  bool ok = GetMemChecked(p, size);
  block = static_cast<T*>(p);
  return ok;
}
template <class T>
void FreeMemNil(T*& block, size_t size) {
  void* p = block;
  FreeMemNil(p, size);
  block = nullptr;
}

}  // namespace support
