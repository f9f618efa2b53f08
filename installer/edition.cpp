/*
 * Turns an edition into the text block that precedes a packet's first member, and turns such a
 * block back into an edition. Encoding builds the body first and then the first line that states
 * its length and CRC. Reading goes the other way: it finds out whether a block is there, checks
 * the first line, the length and the CRC, and only then parses the lines. The same field checks
 * judge an edition wherever it came from, and report a problem as text, with an empty string for
 * none. A refused reading carries the default edition, so no half-parsed data gets out.
 */
#include "installer/edition.h"

#include <algorithm>

#include "archive/format.h"
#include "codec/codec.h"

namespace installer {

namespace {

constexpr std::string_view kFirstLineStart = "QUIB EDITION ";
constexpr char kLayout = '1';
constexpr std::string_view kEndLine = "END QUIB EDITION\r\n";
constexpr std::string_view kLineEnd = "\r\n";
// "QUIB EDITION 1 LLLL CCCCCCCC\r\n"
constexpr size_t kFirstLineSize = kFirstLineStart.size() + 1 + 1 + 4 + 1 + 8 + kLineEnd.size();

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Fills from the right, four bits a turn, so short values keep leading zeros: Hex(0x186, 4) gives
// "0186". Bits above the requested width are dropped.
std::string Hex(uint32_t value, int digits) {
  std::string out(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4)
    out[static_cast<size_t>(i)] = kHexDigits[value & 0xF];
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Upper-case hexadecimal digits only, as the block writes them; false for anything else.
bool ParseBlockHex(std::string_view text, uint32_t& value) {
  // Eight digits fill 32 bits exactly, so the shifts below cannot push a digit out.
  if (text.empty() || text.size() > 8) return false;
  value = 0;
  for (char c : text) {
    const int d = HexValue(c);
    if (d < 0) return false;
    value = (value << 4) | static_cast<uint32_t>(d);
  }
  return true;
}

// Two digits make a byte: "4D6179" becomes "May". Empty text succeeds with an empty result, which
// MonthProblem rejects later.
bool DecodeHexBytes(std::string_view text, std::string& out) {
  if (text.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexValue(text[i]), lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

uint32_t BlockCrc(const uint8_t* bytes, size_t count) {
  return codec::Crc32Update(codec::kCrc32Init, bytes, count);
}

// substr stops at the end of the text, so a text shorter than the start compares unequal instead
// of failing.
bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

EditionReading RefusedReading(BlockState state, std::string problem) {
  EditionReading r;
  r.state = state;
  r.edition = DefaultEdition();
  r.problem = std::move(problem);
  return r;
}

// The lines after the first one: TAG, MONTH, OBSOLETE rows, END.  "" or what is wrong.
std::string ParseBody(std::string_view body, Edition& edition) {
  std::vector<std::string_view> lines;
  // Each turn takes one line and its CR LF off the front, so the body must end exactly on a line
  // end.
  while (!body.empty()) {
    const size_t end = body.find(kLineEnd);
    if (end == std::string_view::npos) return "a line without its line end";
    lines.push_back(body.substr(0, end));
    body.remove_prefix(end + kLineEnd.size());
  }
  // The smallest body is TAG, MONTH and END. The split lines have lost their CR LF, so the end
  // line is compared without its last two bytes.
  if (lines.size() < 3 || lines.back() != kEndLine.substr(0, kEndLine.size() - 2)) {
    return "no end line";
  }
  if (!StartsWith(lines[0], "TAG ")) return "no TAG line";
  edition.tag = std::string(lines[0].substr(4));
  if (!StartsWith(lines[1], "MONTH ") || !DecodeHexBytes(lines[1].substr(6), edition.month)) {
    return "no MONTH line";
  }
  // Rows start behind TAG and MONTH and stop before the end line, which was checked above.
  for (size_t i = 2; i + 1 < lines.size(); ++i) {
    std::string_view row = lines[i];
    // In "OBSOLETE DOS.QIB 37FD6EB2" the last blank is at 16: the name is the 7 characters from 9
    // on, the key the 8 after the blank. A blank at 9 or before leaves no room for a name. The
    // separate length test is needed because ParseBlockHex also accepts fewer than 8 digits.
    const size_t blank = row.rfind(' ');
    ObsoleteRow parsed;
    if (!StartsWith(row, "OBSOLETE ") || blank == std::string_view::npos || blank <= 9 ||
        !ParseBlockHex(row.substr(blank + 1), parsed.key) || row.size() - blank - 1 != 8) {
      return "malformed OBSOLETE line";
    }
    parsed.topicFile = std::string(row.substr(9, blank - 9));
    edition.obsolete.push_back(std::move(parsed));
  }
  // A matching CRC shows only that the bytes are unchanged, so the values still have to pass the
  // checks an edition must meet before encoding.
  const std::string problem = EditionProblem(edition);
  if (!problem.empty()) return problem;
  for (const ObsoleteRow& row : edition.obsolete) {
    // Written in upper case, so that the block never holds a 'q'.
    if (row.topicFile.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) {
      return "topic file name not in upper case";
    }
  }
  return {};
}

// A block known by its first line: checked for its length, layout, check value and lines.
// `firstHeader` is the packet's first member header (-1 when none was found).
EditionReading ReadFromFirstLine(std::string_view text, int64_t firstHeader) {
  // Even the first line must be whole before its fields are read at fixed offsets; a member header
  // inside these 30 bytes means the rest of the line is gone.
  if (text.size() < kFirstLineSize ||
      (firstHeader >= 0 && firstHeader < static_cast<int64_t>(kFirstLineSize))) {
    return RefusedReading(BlockState::CutShort, "cut short");
  }
  const std::string_view first = text.substr(0, kFirstLineSize);
  uint32_t size = 0, crc = 0;
  // With 13 bytes of start text, the layout is at 13, the length at 15 to 18, the CRC at 20 to 27
  // and the line end at 28, with blanks at 14 and 19.
  if (first.substr(kFirstLineStart.size() + 1, 1) != " " ||
      !ParseBlockHex(first.substr(kFirstLineStart.size() + 2, 4), size) ||
      first.substr(kFirstLineStart.size() + 6, 1) != " " ||
      !ParseBlockHex(first.substr(kFirstLineStart.size() + 7, 8), crc) ||
      first.substr(kFirstLineSize - 2) != kLineEnd) {
    return RefusedReading(BlockState::Damaged, "first line malformed");
  }
  // Tested after the shape of the line, so that a well-formed line with another layout is reported
  // by its layout character.
  if (first[kFirstLineStart.size()] != kLayout) {
    return RefusedReading(
        BlockState::Damaged,
        "layout " + std::string(1, first[kFirstLineStart.size()]) + " not known here");
  }
  // The least is 30 + 18 = 48 bytes, first and end line alone. This bound also keeps the
  // subtractions of kFirstLineSize below from wrapping.
  if (size < kFirstLineSize + kEndLine.size() || size > kMaxEditionBlock) {
    return RefusedReading(BlockState::Damaged, "stated length impossible");
  }
  // The packet's first member begins inside the block, or the file ends in it: the block
  // lost its end.
  if ((firstHeader >= 0 && firstHeader < static_cast<int64_t>(size)) || text.size() < size) {
    return RefusedReading(BlockState::CutShort, "cut short");
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  // The CRC leaves out the first line, which holds the CRC itself. It may be computed only now
  // that all the stated bytes are known to be present.
  if (BlockCrc(bytes + kFirstLineSize, size - kFirstLineSize) != crc) {
    return RefusedReading(BlockState::Damaged, "check value does not match");
  }
  // A header before the block's end was refused above, so what passes here is a header exactly at
  // the end, or none found (-1).
  if (firstHeader > static_cast<int64_t>(size)) {
    return RefusedReading(BlockState::Damaged, "bytes between it and the first member");
  }
  EditionReading r;
  const std::string problem =
      ParseBody(text.substr(kFirstLineSize, size - kFirstLineSize), r.edition);
  if (!problem.empty()) return RefusedReading(BlockState::Damaged, problem);
  r.state = BlockState::Sound;
  r.blockSize = size;
  return r;
}

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference.
const Edition& DefaultEdition() {
  static const Edition edition{
      "9711", "November, 1997",
      std::vector<ObsoleteRow>(ObsoleteRows().begin(), ObsoleteRows().end())};
  return edition;
}

std::string DataFileName(const Edition& edition) {
  return "QUIB" + edition.tag + ".DDD";
}

// The month is worked out only once four digits are certain, which keeps tag[2] and tag[3] within
// the text. "9713" has the digits but fails on month 13.
std::string TagProblem(std::string_view tag) {
  const bool digits = tag.size() == kTagLength && std::all_of(tag.begin(), tag.end(), [](char c) {
                        return c >= '0' && c <= '9';
                      });
  const int month = digits ? (tag[2] - '0') * 10 + (tag[3] - '0') : 0;
  if (!digits || month < 1 || month > 12) {
    return "bad edition tag '" + std::string(tag) + "': four digits, year and month, such as 9712";
  }
  return {};
}

std::string MonthProblem(std::string_view month) {
  if (month.empty()) return "empty 'month'";
  // The cast makes bytes from 128 up compare as large values, so code page 437 letters pass
  // instead of counting as control characters.
  if (std::any_of(month.begin(), month.end(),
                  [](char c) { return static_cast<uint8_t>(c) < 32 || c == 127; })) {
    return "control character in 'month'";
  }
  if (month.find('~') != std::string_view::npos) {
    return "'~' in 'month' (it marks highlighted words on the screen)";
  }
  // "September, 1997" is exactly 15 characters and just fits.
  if (month.size() > kMonthCapacity) {
    return "month is " + std::to_string(month.size()) + " characters long, at most " +
           std::to_string(kMonthCapacity) + " (its row of the help screen)";
  }
  return {};
}

std::string TopicProblem(std::string_view topic) {
  if (!Is83Name(topic)) return "bad topic file name '" + std::string(topic) + "'";
  return {};
}

std::string ObsoleteOverflowProblem() {
  return "more than " + std::to_string(kObsoleteSlots) +
         " obsolete snippets: the installer's table has " + std::to_string(kObsoleteSlots) +
         " slots";
}

// Stops at the first problem, in the order tag, month, number of rows, topic names.
std::string EditionProblem(const Edition& edition) {
  if (std::string p = TagProblem(edition.tag); !p.empty()) return p;
  if (std::string p = MonthProblem(edition.month); !p.empty()) return p;
  if (edition.obsolete.size() > static_cast<size_t>(kObsoleteSlots)) {
    return ObsoleteOverflowProblem();
  }
  for (const ObsoleteRow& row : edition.obsolete) {
    if (std::string p = TopicProblem(row.topicFile); !p.empty()) return p;
  }
  return {};
}

// "0x1f" becomes "1F" and gives 31, while "0x" alone leaves no digits and fails. After a failure
// the key may hold a partial value: "12G" leaves 12h in it.
bool ParseSnippetKey(std::string_view text, uint32_t& key) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  return ParseBlockHex(upper, key);
}

std::string KeyText(uint32_t key) {
  return Hex(key, 8);
}

// The body comes first because the first line states its length and CRC. For the default edition
// the body is 360 bytes, so with the 30 of the first line the length field reads "0186". The
// edition must have passed EditionProblem, as nothing is checked here, and topic names must be in
// upper case or ParseBody refuses the block.
std::vector<uint8_t> EncodeEditionBlock(const Edition& edition) {
  std::string body = "TAG " + edition.tag + "\r\nMONTH ";
  for (char c : edition.month) {
    const auto b = static_cast<uint8_t>(c);
    body += kHexDigits[b >> 4];
    body += kHexDigits[b & 0xF];
  }
  body += kLineEnd;
  for (const ObsoleteRow& row : edition.obsolete)
    body += "OBSOLETE " + row.topicFile + " " + KeyText(row.key) + "\r\n";
  body += kEndLine;
  const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
  const std::string first = std::string(kFirstLineStart) + kLayout + " " +
                            Hex(static_cast<uint32_t>(kFirstLineSize + body.size()), 4) + " " +
                            Hex(BlockCrc(bytes, body.size()), 8) + "\r\n";
  std::vector<uint8_t> block(first.begin(), first.end());
  block.insert(block.end(), body.begin(), body.end());
  return block;
}

EditionReading ReadEditionBlock(const uint8_t* data, size_t count) {
  // Cut down before both the view and the header search are made, so that they cover the same
  // bytes.
  count = std::min(count, archive::kFirstHeaderWindow);
  const std::string_view text(reinterpret_cast<const char*>(data), count);
  const int64_t firstHeader = archive::FindFirstHeader(data, count);
  if (StartsWith(text, kFirstLineStart)) return ReadFromFirstLine(text, firstHeader);
  // Only the start of a first line, then the packet's first member or the end of the file.
  const size_t before = firstHeader >= 0 ? static_cast<size_t>(firstHeader) : text.size();
  // The arguments are swapped on purpose: the question is whether the bytes present begin the
  // expected start, as "QUIB ED" does. Without the test for 0, a packet that starts with its first
  // member would match as an empty beginning.
  if (before > 0 && StartsWith(kFirstLineStart, text.substr(0, before))) {
    return RefusedReading(BlockState::CutShort, "cut short");
  }
  // A block whose first line is damaged still ends with its end line before the first member.
  if (firstHeader >= static_cast<int64_t>(kEndLine.size()) &&
      text.substr(static_cast<size_t>(firstHeader) - kEndLine.size(), kEndLine.size()) ==
          kEndLine) {
    // The header position was first required to be at least 18, so stepping back over the end line
    // cannot wrap below zero.
    return RefusedReading(BlockState::Damaged, "first line damaged");
  }
  return RefusedReading(BlockState::None, {});
}

// Splits at the first dot, so a second one falls into the extension and is refused there: "A.B.C"
// has an extension of 3 characters but fails on its dot. "README" passes, "README." does not,
// because a dot needs an extension.
bool Is83Name(std::string_view name) {
  size_t dot = name.find('.');
  std::string_view stem = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (stem.empty() || stem.size() > 8) return false;
  if (dot != std::string_view::npos && (ext.empty() || ext.size() > 3)) return false;
  for (char c : name.substr(0, dot == std::string_view::npos ? name.size() : dot)) {
    if (static_cast<uint8_t>(c) <= 32 || c == '\\' || c == '/' || c == ':' || c == '*' ||
        c == '?' || c == '.')
      return false;
  }
  for (char c : ext) {
    if (static_cast<uint8_t>(c) <= 32 || c == '\\' || c == '/' || c == ':' || c == '*' ||
        c == '?' || c == '.')
      return false;
  }
  return true;
}

// Meant for a refused reading: any state but CutShort gets the damaged wording.
std::string EditionBlockMessage(const EditionReading& reading) {
  if (reading.state == BlockState::CutShort) return "edition block cut short";
  return "edition block damaged: " + reading.problem;
}

}  // namespace installer
