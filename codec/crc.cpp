// CRC-16/ARC and the raw CRC-32 register, sliced eight bytes at a time.
#include <array>

#include "codec/codec.h"

namespace codec {
namespace {

// Eight tables for a reflected CRC: table 0 is the classic byte table (i shifted right eight
// times through the polynomial); table k advances table k-1 by one more zero byte.
template <typename W>
constexpr std::array<std::array<W, 256>, 8> MakeTables(W poly) {
  std::array<std::array<W, 256>, 8> t{};
  for (unsigned i = 0; i < 256; ++i) {
    W c = static_cast<W>(i);
    for (int b = 0; b < 8; ++b)
      c = (c & 1) ? static_cast<W>((c >> 1) ^ poly) : (c >> 1);
    t[0][i] = c;
  }
  for (unsigned i = 0; i < 256; ++i) {
    for (int k = 1; k < 8; ++k)
      t[k][i] = static_cast<W>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
  }
  return t;
}

constexpr auto kCrc16 = MakeTables<uint16_t>(0xA001);
constexpr auto kCrc32 = MakeTables<uint32_t>(0xEDB88320u);

template <typename W>
W Update(const std::array<std::array<W, 256>, 8>& t, W crc, const uint8_t* p, size_t n) {
  uint32_t c = crc;  // widened; the upper bits stay zero for the 16-bit CRC
  while (n >= 8) {
    uint32_t lo =
        c ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
        t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    n -= 8;
  }
  while (n--)
    c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
  return static_cast<W>(c);
}

}  // namespace

uint16_t Crc16Update(uint16_t crc, const uint8_t* bytes, size_t count) {
  return Update(kCrc16, crc, bytes, count);
}

uint32_t Crc32Update(uint32_t reg, const uint8_t* bytes, size_t count) {
  return Update(kCrc32, reg, bytes, count);
}

}  // namespace codec
