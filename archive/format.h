// The archive file format: member header record, archive trailer record, constants.
//
// An archive is a sequence of members (member header + member data), one end byte 0x00 and a
// 129-byte trailer that is always the last 129 bytes of the file.  All integers are
// little-endian.  A text field of capacity N is one length byte followed by N bytes; only the
// first `length` bytes are the text, the others stay as they happen to stand and are still
// covered by the header checksum.  No character-set conversion is applied to any text.
//
// Both records are kept as raw bytes so that what is read from disk is written back exactly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace archive {

inline constexpr std::string_view kMagicPacked = "-qb1-";  // LZHUF packed data
inline constexpr std::string_view kMagicStored = "-qb0-";  // data stored unchanged
inline constexpr uint8_t kEndByte = 0x00;
inline constexpr size_t kTrailerSize = 129;
inline constexpr size_t kFixedHeaderSize = 187;   // bytes 0..186, up to the name length byte
inline constexpr size_t kHeaderRecordSize = 268;  // in-memory member header record
inline constexpr size_t kFirstHeaderWindow = 2048;
inline constexpr size_t kMaxStoredNameLength = 68;  // so that H = 187 + n fits in a byte

// Member header offsets (disk and record share 0..186).
namespace hdr {
inline constexpr size_t kSize = 0;
inline constexpr size_t kChecksum = 1;
inline constexpr size_t kMethod = 2;         // 5 bytes
inline constexpr size_t kMethodDigit = 5;    // '1' packed, '0' stored
inline constexpr size_t kPackedSize = 7;     // u32
inline constexpr size_t kOriginalSize = 11;  // u32
inline constexpr size_t kTime = 15;          // u16
inline constexpr size_t kDate = 17;          // u16
inline constexpr size_t kAttributes = 19;    // u16
inline constexpr size_t kSnippetKey = 21;    // u32
inline constexpr size_t kTopic = 25;         // text, capacity 12
inline constexpr size_t kSubject = 38;       // text, capacity 40
inline constexpr size_t kAuthor = 79;        // text, capacity 35
inline constexpr size_t kKeywords = 115;     // text, capacity 70
inline constexpr size_t kName = 186;         // text, capacity 79 in the record (n bytes on disk)
inline constexpr size_t kCrc = 266;          // u16 in the record; on disk at 187 + n

inline constexpr size_t kTopicCapacity = 12;
inline constexpr size_t kSubjectCapacity = 40;
inline constexpr size_t kAuthorCapacity = 35;
inline constexpr size_t kKeywordsCapacity = 70;
inline constexpr size_t kNameCapacity = 79;
}  // namespace hdr

// Trailer offsets.
namespace trl {
inline constexpr size_t kSignature = 0;  // text, capacity 60
inline constexpr size_t kTitle = 61;     // text, capacity 65
inline constexpr size_t kCount = 127;    // u16
inline constexpr size_t kSignatureCapacity = 60;
inline constexpr size_t kTitleCapacity = 65;
}  // namespace trl

// The fixed signature this library writes into every trailer (57 characters).  A reader only
// requires the maker word to occur within the signature's text.
inline constexpr std::string_view kSignatureText =
    "QUIB snippet archive - TARVIN format - end of the members";
inline constexpr std::string_view kMakerWord = "TARVIN";
inline constexpr std::string_view kUntitled = "UNTITLED";
static_assert(kSignatureText.size() == 57);

// Little-endian helpers over a byte array.
uint16_t GetU16(const uint8_t* p);
uint32_t GetU32(const uint8_t* p);
void PutU16(uint8_t* p, uint16_t v);
void PutU32(uint8_t* p, uint32_t v);

// Text fields: one length byte followed by `capacity` bytes.  GetText clamps a stored length
// above the capacity to the capacity, so a damaged record never reads past its field.  PutText
// refuses (returns false, changes nothing) a text longer than the capacity; it overwrites only
// the length byte and the text's own bytes, leaving the bytes behind the text as they stand.
std::string_view GetText(const uint8_t* field, size_t capacity);
bool PutText(uint8_t* field, size_t capacity, std::string_view text);

// The member header in its 268-byte in-memory form.
struct MemberHeader {
  std::array<uint8_t, kHeaderRecordSize> bytes{};

  uint8_t HeaderSize() const { return bytes[hdr::kSize]; }
  void SetHeaderSize(uint8_t h) { bytes[hdr::kSize] = h; }
  uint8_t Checksum() const { return bytes[hdr::kChecksum]; }
  void SetChecksum(uint8_t c) { bytes[hdr::kChecksum] = c; }
  std::string_view Method() const {
    return {reinterpret_cast<const char*>(&bytes[hdr::kMethod]), 5};
  }
  void SetMethod(std::string_view magic);  // the first 5 characters
  uint8_t MethodDigit() const { return bytes[hdr::kMethodDigit]; }
  void SetMethodDigit(uint8_t d) { bytes[hdr::kMethodDigit] = d; }

  uint32_t PackedSize() const { return GetU32(&bytes[hdr::kPackedSize]); }
  void SetPackedSize(uint32_t v) { PutU32(&bytes[hdr::kPackedSize], v); }
  uint32_t OriginalSize() const { return GetU32(&bytes[hdr::kOriginalSize]); }
  void SetOriginalSize(uint32_t v) { PutU32(&bytes[hdr::kOriginalSize], v); }
  uint16_t Time() const { return GetU16(&bytes[hdr::kTime]); }
  void SetTime(uint16_t v) { PutU16(&bytes[hdr::kTime], v); }
  uint16_t Date() const { return GetU16(&bytes[hdr::kDate]); }
  void SetDate(uint16_t v) { PutU16(&bytes[hdr::kDate], v); }
  // The MS-DOS date-time: time in the low word, date in the high word.
  uint32_t DateTime() const { return GetU32(&bytes[hdr::kTime]); }
  void SetDateTime(uint32_t v) { PutU32(&bytes[hdr::kTime], v); }
  uint16_t Attributes() const { return GetU16(&bytes[hdr::kAttributes]); }
  void SetAttributes(uint16_t v) { PutU16(&bytes[hdr::kAttributes], v); }
  uint32_t SnippetKey() const { return GetU32(&bytes[hdr::kSnippetKey]); }
  void SetSnippetKey(uint32_t v) { PutU32(&bytes[hdr::kSnippetKey], v); }
  uint16_t DataCrc() const { return GetU16(&bytes[hdr::kCrc]); }
  void SetDataCrc(uint16_t v) { PutU16(&bytes[hdr::kCrc], v); }

  std::string_view Topic() const { return GetText(&bytes[hdr::kTopic], hdr::kTopicCapacity); }
  bool SetTopic(std::string_view t) { return PutText(&bytes[hdr::kTopic], hdr::kTopicCapacity, t); }
  std::string_view Subject() const { return GetText(&bytes[hdr::kSubject], hdr::kSubjectCapacity); }
  bool SetSubject(std::string_view t) {
    return PutText(&bytes[hdr::kSubject], hdr::kSubjectCapacity, t);
  }
  std::string_view Author() const { return GetText(&bytes[hdr::kAuthor], hdr::kAuthorCapacity); }
  bool SetAuthor(std::string_view t) {
    return PutText(&bytes[hdr::kAuthor], hdr::kAuthorCapacity, t);
  }
  std::string_view Keywords() const {
    return GetText(&bytes[hdr::kKeywords], hdr::kKeywordsCapacity);
  }
  bool SetKeywords(std::string_view t) {
    return PutText(&bytes[hdr::kKeywords], hdr::kKeywordsCapacity, t);
  }
  // The member name as held in the record (capacity 79).  Names stored on disk are at most 68
  // characters (the writer refuses longer ones).
  std::string_view Name() const { return GetText(&bytes[hdr::kName], hdr::kNameCapacity); }
  bool SetName(std::string_view t) { return PutText(&bytes[hdr::kName], hdr::kNameCapacity, t); }
  uint8_t NameLength() const { return bytes[hdr::kName]; }
};

// The 8-bit sum of the record bytes 2 .. H-1 plus the two CRC bytes at 266 and 267 (H = byte 0),
// i.e. the on-disk header bytes after the checksum byte up to and including the data CRC.
uint8_t HeaderChecksum(const MemberHeader& header);

// The archive trailer, 129 bytes.
struct Trailer {
  std::array<uint8_t, kTrailerSize> bytes{};

  std::string_view Signature() const {
    return GetText(&bytes[trl::kSignature], trl::kSignatureCapacity);
  }
  void SetSignature() { PutText(&bytes[trl::kSignature], trl::kSignatureCapacity, kSignatureText); }
  bool HasMakerWord() const { return Signature().find(kMakerWord) != std::string_view::npos; }
  std::string_view Title() const { return GetText(&bytes[trl::kTitle], trl::kTitleCapacity); }
  bool SetTitle(std::string_view t) { return PutText(&bytes[trl::kTitle], trl::kTitleCapacity, t); }
  uint16_t MemberCount() const { return GetU16(&bytes[trl::kCount]); }
  void SetMemberCount(uint16_t v) { PutU16(&bytes[trl::kCount], v); }
};

// A trailer holding the signature, the title "UNTITLED" and member count 0.
Trailer DefaultTrailer();

// Searches the first `count` bytes of a file (at most kFirstHeaderWindow are looked at) for the
// first position i < count - 5 where bytes i, i+1 and i+4 read '-', 'q', '-'.  Returns the
// position of the first member header, i - 2, or -1 when the bytes hold no such magic or when
// the first one found lies at offset 0 or 1 (which would put the header before the file).
int64_t FindFirstHeader(const uint8_t* data, size_t count);

}  // namespace archive
