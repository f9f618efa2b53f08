// Code page 437: the character set of every text in the program, and its mapping to Unicode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The glyph of a CP437 byte on screen: the control range shows its symbols (U+263A for 01h and
// so on), 00h a blank, FFh a no-break space.
char32_t Cp437ToUnicode(uint8_t byte);
// A plain ASCII stand-in for the glyph (box drawing as - | +, shades as #, accents dropped).
char Cp437ToAscii(uint8_t byte);
// The CP437 byte of a typed Unicode character, or -1 when CP437 has none.  Only printable
// characters map (20h-7Eh and 80h-FFh); the symbols of the control range do not, so that typing
// one never produces a control key.
int UnicodeToCp437(char32_t cp);

std::string Cp437ToUtf8(std::string_view text);
// UTF-8 text as code page 437 (ASCII as it is).  False, leaving `cp437` unchanged, when the
// text is no UTF-8 (`missing` then 0) or holds a character code page 437 does not have (that
// character in `missing`).
bool Utf8ToCp437(std::string_view utf8, std::string& cp437, char32_t* missing = nullptr);
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace platform
