/*
 * Works on texts byte by byte in code page 437 and converts between texts and numbers, with its
 * own ranges and tables in place of the C locale. ClampWidth and Capped apply the limit of 255
 * characters. The one piece of shared state is the upper-case table behind State(), which
 * UpCaseChar reads and StartStrings resets. The memory helpers at the end stand apart from the
 * text work and belong together as a pair.
 */
#include "support/strings.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace support {
namespace {

constexpr size_t kMaxText = 255;
constexpr uint8_t kFirstNational = 0x80, kLastNational = 0xA5;
constexpr size_t kNationalCount = kLastNational - kFirstNational + 1;  // 38

// Upper-case forms of 80h..A5h: accented small letters without a capital of their
// own lose the accent, the others take their capital.
constexpr std::array<uint8_t, kNationalCount> kBuiltInUpper = {
    0x80, 0x9A, 0x45, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49,
    0x49, 0x8E, 0x8F, 0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59, 0x99,
    0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5};

// Indexed by code minus 80h, like the upper-case table. A list with too few entries still compiles
// and leaves zeros at the end, so it must cover the whole range.
constexpr std::array<uint8_t, kNationalCount> kLower = {
    0x87, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C,
    0x8D, 0x84, 0x86, 0x82, 0x91, 0x91, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x94,
    0x81, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA4};

struct StringsState {
  std::array<uint8_t, kNationalCount> upper = kBuiltInUpper;
};

// The table is built on first use, so UpCaseChar already works before StartStrings has run.
StringsState& State() {
  static StringsState state;
  return state;
}

// Clamps before converting, as a negative width turned straight into size_t would become a huge
// one.
size_t ClampWidth(int width) {
  return size_t(std::clamp(width, 0, int(kMaxText)));
}

std::string Capped(std::string text) {
  if (text.size() > kMaxText) text.resize(kMaxText);
  return text;
}

bool IsNational(uint8_t c) {
  return c >= kFirstNational && c <= kLastNational;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The number rule shared by TextToByte and TextToWord.
bool ParseNumber(std::string_view text, int32_t& value) {
  // Set first so that every refusal leaves 0, which TextToByte and TextToWord then store.
  value = 0;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ')
    ++i;
  if (i == text.size()) return false;
  int64_t magnitude = 0;
  bool negative = false;
  if (text[i] == '$') {
    ++i;
    if (i == text.size()) return false;
    for (; i < text.size(); ++i) {
      int d = HexDigit(text[i]);
      if (d < 0) return false;
      magnitude = magnitude * 16 + d;
      // Tested after each digit, so the 64-bit magnitude cannot overflow however long the text is.
      if (magnitude > INT32_MAX) return false;
    }
  } else {
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    if (i == text.size()) return false;
    for (; i < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      magnitude = magnitude * 10 + (text[i] - '0');
      // One more than INT32_MAX passes here so that -2147483648 is accepted; the test after the
      // loop refuses it without the minus sign.
      if (magnitude > int64_t(INT32_MAX) + 1) return false;
    }
    if (!negative && magnitude > INT32_MAX) return false;
  }
  value = int32_t(negative ? -magnitude : magnitude);
  return true;
}

}  // namespace

void StartStrings() {
  // DOS fills the table from the case-mapping routine of its country information.
  // The host offers no equivalent for code page 437, so the built-in table stays.
  State().upper = kBuiltInUpper;
}

char UpCaseChar(char c) {
  uint8_t u = uint8_t(c);
  if (u >= 'a' && u <= 'z') return char(u - 'a' + 'A');
  if (IsNational(u)) return char(State().upper[u - kFirstNational]);
  return c;
}

char LoCaseChar(char c) {
  uint8_t u = uint8_t(c);
  if (u >= 'A' && u <= 'Z') return char(u - 'A' + 'a');
  if (IsNational(u)) return char(kLower[u - kFirstNational]);
  return c;
}

std::string UpperCase(std::string_view text) {
  std::string out = Capped(std::string(text));
  for (char& c : out)
    c = UpCaseChar(c);
  return out;
}

std::string FillString(int count, char c) {
  return std::string(ClampWidth(count), c);
}

bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

std::string TrimLead(std::string_view text) {
  size_t i = 0;
  // Stopping one short keeps the last character and lets an empty text skip the loop.
  while (i + 1 < text.size() && text[i] == ' ')
    ++i;
  return Capped(std::string(text.substr(i)));
}

std::string TrimTrail(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && uint8_t(text[n - 1]) <= 0x20)
    --n;
  return Capped(std::string(text.substr(0, n)));
}

// Cutting the end first turns an all-blank text into an empty one, so TrimLead finds no last blank
// to keep.
std::string Trim(std::string_view text) {
  return TrimLead(TrimTrail(text));
}

std::string PadRight(std::string_view text, int width) {
  size_t n = ClampWidth(width);
  std::string out(text.substr(0, n));
  out.resize(n, ' ');
  return out;
}

std::string PadLeft(std::string_view text, int width) {
  size_t n = ClampWidth(width);
  if (text.size() >= n) return std::string(text.substr(0, n));
  return std::string(n - text.size(), ' ') + std::string(text);
}

std::string Center(std::string_view text, int width) {
  size_t n = ClampWidth(width);
  std::string t = Trim(text);
  if (t.size() > n) return t.substr(0, n);
  size_t d = n - t.size();
  return std::string(d / 2, ' ') + t + std::string(d - d / 2, ' ');
}

// Splitting "A=B=C" at = gives head "A" and leaves "B=C", so repeated calls take a text apart
// piece by piece. head and text must be different strings.
void SplitAt(std::string& head, std::string& text, char c) {
  size_t at = text.find(c);
  if (at == std::string::npos) {
    head = std::move(text);
    text.clear();
    return;
  }
  head = text.substr(0, at);
  text.erase(0, at + 1);
}

void ReplaceChar(std::string& text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
}

CharSet CharSet::Of(std::string_view members) {
  CharSet set;
  for (char c : members)
    set.Add(c);
  return set;
}

void RemoveChars(std::string& text, const CharSet& set) {
  std::erase_if(text, [&set](char c) { return set.Contains(c); });
}

std::string NumToText(int32_t value, int width, bool zeroFill) {
  size_t w = ClampWidth(width);
  std::string digits = std::to_string(value);
  if (!zeroFill) return digits;
  if (digits.size() < w) digits.insert(0, w - digits.size(), ' ');
  // For 7 in width 3 the two added blanks become zeros, giving 007; 1234 is longer than the width
  // and stays whole.
  for (size_t i = 0; i < w && i < digits.size(); ++i) {
    if (digits[i] == ' ') digits[i] = '0';
  }
  return digits;
}

std::string HexText(uint16_t value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string all(8, '0');
  uint32_t v = value;
  for (int i = 7; i >= 0 && v != 0; --i, v >>= 4)
    all[size_t(i)] = kHex[v & 15];
  size_t d = std::min<size_t>(ClampWidth(digits), 8);
  // Value 1Fh makes all 0000001F, of which 4 digits keep 001F; a count of 0 or less gives an empty
  // text.
  return all.substr(8 - d);
}

// Value 12 in the picture ##/## gives 12/ and two blanks; value characters beyond the last
// placeholder are dropped.
std::string FormatByMask(std::string_view value, std::string_view picture) {
  std::string out;
  size_t next = 0;
  for (char p : picture.substr(0, kMaxText)) {
    if (p == '!' || p == '#' || p == '*' || p == '@') {
      out += next < value.size() ? value[next++] : ' ';
    } else {
      out += p;
    }
  }
  return out;
}

bool TextToByte(std::string_view text, uint8_t& number) {
  int32_t value;
  bool ok = ParseNumber(text, value);
  // The result tells whether the text is a valid 32-bit number, not whether it fits a byte: 300
  // returns true and stores 44.
  number = uint8_t(uint32_t(value));
  return ok;
}

bool TextToWord(std::string_view text, uint16_t& number) {
  int32_t value;
  bool ok = ParseNumber(text, value);
  number = uint16_t(uint32_t(value));
  return ok;
}

uint16_t SearchBytes(const void* block, uint16_t n, const void* pattern, uint16_t m) {
  if (m == 0 || n < m) return kNotFound;
  std::string_view hay(static_cast<const char*>(block), n);
  size_t at = hay.find(std::string_view(static_cast<const char*>(pattern), m));
  // With m at least 1 and n at most 65535, a real offset is at most 65534 and cannot be mistaken
  // for kNotFound.
  return at == std::string_view::npos ? kNotFound : uint16_t(at);
}

// Returns one of three codes, not a signed difference. "abc" and "ABCD" agree over 3 characters,
// so the shorter one sorts before.
int CompareNoCase(std::string_view a, std::string_view b) {
  auto fold = [](char c) -> uint8_t {
    uint8_t u = uint8_t(c);
    return (u >= 'a' && u <= 'z') ? uint8_t(u - 'a' + 'A') : u;
  };
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    uint8_t x = fold(a[i]), y = fold(b[i]);
    if (x != y) return x < y ? kSortsBefore : kSortsAfter;
  }
  if (a.size() == b.size()) return kSortsEqual;
  return a.size() < b.size() ? kSortsBefore : kSortsAfter;
}

bool GetMemChecked(void*& block, size_t size) {
  // While this allocation runs, exhaustion answers with a null pointer instead of
  // the runtime's heap-overflow error; the previous handler is put back after.
  std::new_handler previous = std::set_new_handler(nullptr);
  block = ::operator new(size, std::nothrow);
  std::set_new_handler(previous);
  return block != nullptr;
}

// The size is not used. Because the pointer is reset to null, a second call with it does nothing.
void FreeMemNil(void*& block, size_t /*size*/) {
  if (block == nullptr) return;
  ::operator delete(block);
  block = nullptr;
}

}  // namespace support
