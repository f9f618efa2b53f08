// Editions of the installer: the month an update packet belongs to, as data.
//
// An edition is the tag (four digits, year and month: "9712"), the month text of the help
// screen ("December, 1997") and the obsolete snippets the update retires.  The tag names the
// data file (QUIB9712.DDD) and, through it, the progress window's title.  Without any edition
// the installer is the November 1997 one (DefaultEdition).
//
// An edition travels as an edition block: the optional prefix that the archive format allows
// before a packet's first member header.  `quib packet` writes it in front of the packet it
// builds, `quib installer` carries it (or a replacement) into the installer's copy of the
// packet, and the installer reads it from the start of its appended packet.  The block is
// text of at most kMaxEditionBlock bytes:
//
//   QUIB EDITION 1 LLLL CCCCCCCC<CR><LF>   layout 1, block length and CRC-32 (hexadecimal)
//   TAG 9712<CR><LF>
//   MONTH 446563656D6265722C2031393937<CR><LF>   the month text's bytes in hexadecimal
//   OBSOLETE STRINGS.QIB 8F3A2B1C<CR><LF>        one line per obsolete snippet, in slot order
//   END QUIB EDITION<CR><LF>
//
// LLLL counts every byte of the block; CCCCCCCC is the CRC-32 register (as snippet keys are
// made) of the bytes after the first line.  The block holds no byte 'q' (71h): every word is
// in upper case, topic file names are stored in upper case and the month text only in
// hexadecimal.  The archive reader finds the first member header by a '-' followed by 'q'
// within the first 2048 bytes; no position inside the block can match, and the block is far
// shorter than 2048 bytes, so the packet's first member is found right behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "installer/obsolete.h"

namespace installer {

inline constexpr size_t kTagLength = 4;
// The month text stands in help line 1, which starts at column 5 of the main window; its text
// area ends at column 77.  The words around the month take 58 of those 73 columns.
inline constexpr size_t kMonthCapacity = 15;
// Upper limit of an encoded block (the longest possible one is 736 bytes).
inline constexpr size_t kMaxEditionBlock = 1024;

struct Edition {
  std::string tag;                    // "9711"
  std::string month;                  // "November, 1997" (code page 437)
  std::vector<ObsoleteRow> obsolete;  // at most kObsoleteSlots, topic files in upper case
  bool operator==(const Edition&) const = default;
};

// November 1997: tag 9711, its month text and its ten obsolete snippets.
const Edition& DefaultEdition();

// "QUIB" + tag + ".DDD".
std::string DataFileName(const Edition& edition);

// Checks of an edition's parts; each returns "" or what is wrong, worded for a message.
std::string TagProblem(std::string_view tag);      // four digits, month 01..12
std::string MonthProblem(std::string_view month);  // 1..15 bytes, no control byte, no '~'
std::string TopicProblem(std::string_view topic);  // an 8.3 name
// "more than 20 obsolete snippets: the installer's table has 20 slots".
std::string ObsoleteOverflowProblem();
// The whole edition: its parts and at most kObsoleteSlots rows.
std::string EditionProblem(const Edition& edition);

// A snippet key in hexadecimal: 1 to 8 digits, optionally after 0x.
bool ParseSnippetKey(std::string_view text, uint32_t& key);
// "8F3A2B1C".
std::string KeyText(uint32_t key);

// An 8.3 file name: 1 to 8 characters, optionally a dot and 1 to 3 more; no \ / : * ?, blanks,
// control characters or second dot.
bool Is83Name(std::string_view name);

// The block of an edition (EditionProblem must be "").
std::vector<uint8_t> EncodeEditionBlock(const Edition& edition);

// What stands before a packet's first member header.
enum class BlockState {
  None,      // no edition block: nothing, or bytes that are no edition block at all
  Sound,     // a whole, intact block
  Damaged,   // a block whose check fails, whose lines are malformed or whose layout is unknown
  CutShort,  // a block that ends before its stated length
};
struct EditionReading {
  BlockState state = BlockState::None;
  Edition edition;       // Sound: the block's edition; otherwise DefaultEdition()
  size_t blockSize = 0;  // Sound: the block's length in bytes
  std::string problem;   // Damaged, CutShort: what is wrong
  // A block that is there but cannot be trusted: nothing may be installed under it.
  bool Refused() const { return state == BlockState::Damaged || state == BlockState::CutShort; }
};

// Reads the edition block at the start of a packet: `data` holds the packet's first bytes
// (up to 2048 are looked at).  A block is recognised by its first line or by its end line
// directly before the first member header, so that a block damaged at either end is still
// known as one.
EditionReading ReadEditionBlock(const uint8_t* data, size_t count);
inline EditionReading ReadEditionBlock(const std::vector<uint8_t>& data) {
  return ReadEditionBlock(data.data(), data.size());
}
// "edition block cut short", "edition block damaged: check value does not match".
std::string EditionBlockMessage(const EditionReading& reading);

}  // namespace installer
