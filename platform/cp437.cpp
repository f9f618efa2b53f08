/*
 * Converts text between code page 437 and Unicode by table. Going out, a byte indexes a glyph
 * table and the character found is written as UTF-8; coming in, UTF-8 is decoded one character at
 * a time and the same upper table is searched backwards for the byte. A second pair of tables,
 * indexed alike, gives plain ASCII in place of the glyphs. The functions keep no state, and the
 * tables are fixed at compile time.
 */
#include "platform/cp437.h"

#include <array>

namespace platform {
namespace {

// Glyphs of bytes 00h-1Fh (the symbols the PC shows for the control range) and 7Fh-FFh.
constexpr std::array<char16_t, 32> kLow = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// The position is the byte minus 80h, and UnicodeToCp437 searches this same table, so moving an
// entry changes both directions at once.
constexpr std::array<char16_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// ASCII stand-ins, same ranges.
constexpr char kLowAscii[] = " oo****.*oomfdd*><|!PS_|^v><L-^v";
constexpr char kHighAscii[] =
    "CueaaaaceeeiiiAA"   // 80
    "EaAooouuyOUcLYPf"   // 90
    "aiounNao?--//!<>"   // A0
    ".:#|++++++|+++++"   // B0
    "++++-++++++++=++"   // C0
    "+++++++++++#_||\""  // D0
    "aBGpSsutFOOd8fen"   // E0
    "=+><()/~o..vn2# ";  // F0
static_assert(sizeof(kLowAscii) == 33 && sizeof(kHighAscii) == 129);

}  // namespace

char32_t Cp437ToUnicode(uint8_t byte) {
  if (byte < 0x20) return kLow[byte];
  // 7Fh lies between the two tables, so it is answered here, before the ASCII range that would
  // return it as itself.
  if (byte == 0x7F) return 0x2302;
  if (byte < 0x80) return byte;
  return kHigh[byte - 0x80];
}

char Cp437ToAscii(uint8_t byte) {
  if (byte < 0x20) return kLowAscii[byte];
  if (byte == 0x7F) return '^';
  if (byte < 0x80) return static_cast<char>(byte);
  return kHighAscii[byte - 0x80];
}

int UnicodeToCp437(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<int>(cp);
  for (int i = 0; i < 128; ++i) {
    if (kHigh[i] == cp) return 0x80 + i;
  }
  // Reached only when the table has no exact match. These do not survive a round trip: U+03B2
  // becomes E1h, which converts back to U+00DF.
  switch (cp) {  // look-alikes that keyboards produce for the same letters
    case 0x03B2:
      return 0xE1;  // Greek beta for sharp s
    case 0x03BC:
      return 0xE6;  // Greek mu for micro sign
    case 0x2126:
      return 0xEA;  // ohm sign for omega
    default:
      return -1;
  }
}

// Puts the high bits in the lead byte and six more in each byte that follows: U+2592 becomes E2 96
// 92.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  // Three bytes per character is the most needed, as the table entries are 16-bit values.
  out.reserve(text.size() * 3);
  for (char c : text)
    AppendUtf8(out, Cp437ToUnicode(static_cast<uint8_t>(c)));
  return out;
}

namespace {

// Decodes the UTF-8 sequence at `at`: its character and length, or length 0 when the bytes are
// no sequence.
size_t DecodeUtf8(std::string_view text, size_t at, char32_t& cp) {
  const auto lead = static_cast<uint8_t>(text[at]);
  size_t length = lead < 0x80             ? 1
                  : (lead & 0xE0) == 0xC0 ? 2
                  : (lead & 0xF0) == 0xE0 ? 3
                  : (lead & 0xF8) == 0xF0 ? 4
                                          : 0;
  // Also refuses a sequence cut off by the end of the text, which keeps the loop below inside it.
  if (length == 0 || at + length > text.size()) return 0;
  static constexpr uint8_t kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  // Strips the length marker from the lead byte: for C3 A9 this leaves 3, and the loop makes it 3
  // * 64 + 29h = E9h.
  cp = lead & kLeadBits[length];
  for (size_t k = 1; k < length; ++k) {
    const auto c = static_cast<uint8_t>(text[at + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  return length;
}

}  // namespace

bool Utf8ToCp437(std::string_view utf8, std::string& cp437, char32_t* missing) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    const size_t length = DecodeUtf8(utf8, i, cp);
    if (missing != nullptr) *missing = length == 0 ? 0 : cp;
    if (length == 0) return false;
    i += length;
    // ASCII skips the lookup because UnicodeToCp437 refuses control characters, and line breaks
    // and tabs in a text must pass.
    const int byte = cp < 0x80 ? static_cast<int>(cp) : UnicodeToCp437(cp);
    if (byte < 0) return false;
    out += static_cast<char>(byte);
  }
  cp437 = std::move(out);
  return true;
}

}  // namespace platform
