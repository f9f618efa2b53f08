/*
 * Converts between the raw bytes of the header and trailer records and the numbers and texts the
 * library works with, and finds and verifies headers. The record accessors rest on the integer and
 * text helpers. The checksum covers nearly the whole header, so compute it after every other field
 * is set.
 */
#include "archive/format.h"

#include <algorithm>
#include <cstring>

namespace archive {

uint16_t GetU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t GetU32(const uint8_t* p) {
  // Each byte is widened first, because a top byte of 0x80 or more shifted by 24 would not fit a
  // signed int.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string_view GetText(const uint8_t* field, size_t capacity) {
  size_t len = std::min<size_t>(field[0], capacity);
  return {reinterpret_cast<const char*>(field + 1), len};
}

bool PutText(uint8_t* field, size_t capacity, std::string_view text) {
  if (text.size() > capacity) return false;
  field[0] = static_cast<uint8_t>(text.size());
  // memmove allows `text` to be a view into this same field.
  if (!text.empty()) std::memmove(field + 1, text.data(), text.size());
  return true;
}

void MemberHeader::SetMethod(std::string_view magic) {
  for (size_t i = 0; i < 5; ++i)
    bytes[hdr::kMethod + i] = i < magic.size() ? static_cast<uint8_t>(magic[i]) : 0;
}

uint8_t HeaderChecksum(const MemberHeader& header) {
  unsigned sum = 0;
  const size_t h = header.bytes[hdr::kSize];
  // Starts behind the size and checksum bytes. Only the low 8 bits are kept: a sum of 600 gives
  // 88.
  for (size_t i = 2; i < h; ++i)
    sum += header.bytes[i];  // H <= 255 < 266: stays in the record
  sum += header.bytes[hdr::kCrc] + header.bytes[hdr::kCrc + 1];
  return static_cast<uint8_t>(sum);
}

Trailer DefaultTrailer() {
  Trailer t;
  t.SetSignature();
  t.SetTitle(kUntitled);
  t.SetMemberCount(0);
  return t;
}

int64_t FindFirstHeader(const uint8_t* data, size_t count) {
  const size_t m = std::min(count, kFirstHeaderWindow);
  for (size_t i = 0; i + 5 < m; ++i) {
    if (data[i] == '-' && data[i + 1] == 'q' && data[i + 4] == '-') {
      // The first match decides, even when it lies too early; later ones are not tried.
      return i < 2 ? -1 : static_cast<int64_t>(i) - 2;
    }
  }
  return -1;
}

}  // namespace archive
