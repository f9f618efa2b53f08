// CRC-16/ARC and the raw CRC-32 register, sliced eight bytes at a time.
#include <array>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__) && defined(__GNUC__)
#define QUIB_CRC_FOLD 1

// x^n mod P for CRC-16/ARC's polynomial P = x^16 + x^15 + x^2 + 1, bit d the coefficient of x^d.
constexpr uint32_t PowerModP(int n) {
  uint32_t r = 1;
  for (int i = 0; i < n; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= 0x18005;
  }
  return r;
}

// A remainder as the carry-less multiplier of a reflected 64-bit lane: coefficient d at bit
// 63 - d.
constexpr uint64_t Reflected(uint32_t remainder) {
  uint64_t v = 0;
  for (int d = 0; d < 16; ++d)
    if (remainder & (1u << d)) v |= uint64_t{1} << (63 - d);
  return v;
}

// Folding: 16 bytes of the stream, the register of reflected bits A = A_high x^64 + A_low, are
// replaced by a value of the same remainder 128 (or 512) bits further on, A_high x^(64+k) +
// A_low x^k mod P, made by two carry-less products (each product of reflected lanes comes out
// one bit up, hence the - 1).  The xor with the next 16 bytes then stands for both.
struct FoldBy {
  uint64_t low, high;
};
constexpr FoldBy kFold128 = {Reflected(PowerModP(128 + 64 - 1)), Reflected(PowerModP(128 - 1))};
constexpr FoldBy kFold512 = {Reflected(PowerModP(512 + 64 - 1)), Reflected(PowerModP(512 - 1))};

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i a, __m128i by) {
  return _mm_xor_si128(_mm_clmulepi64_si128(a, by, 0x00), _mm_clmulepi64_si128(a, by, 0x11));
}

__attribute__((target("pclmul,sse2"))) inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// CRC-16/ARC of at least 64 bytes by folding four lanes of 16 bytes at a time down to 16
// bytes of the same remainder, which the byte tables finish, with the tail after them.
__attribute__((target("pclmul,sse2"))) uint16_t Crc16Folded(uint16_t crc, const uint8_t* p,
                                                            size_t n) {
  const __m128i by512 =
      _mm_set_epi64x(static_cast<long long>(kFold512.high), static_cast<long long>(kFold512.low));
  const __m128i by128 =
      _mm_set_epi64x(static_cast<long long>(kFold128.high), static_cast<long long>(kFold128.low));
  // The register so far stands in the stream's first two bytes.
  __m128i lane[4] = {_mm_xor_si128(Load(p), _mm_cvtsi32_si128(crc)), Load(p + 16), Load(p + 32),
                     Load(p + 48)};
  p += 64;
  n -= 64;
  for (; n >= 64; p += 64, n -= 64) {
    for (int i = 0; i < 4; ++i)
      lane[i] = _mm_xor_si128(Fold(lane[i], by512), Load(p + 16 * i));
  }
  __m128i folded = lane[0];
  for (int i = 1; i < 4; ++i)
    folded = _mm_xor_si128(Fold(folded, by128), lane[i]);
  for (; n >= 16; p += 16, n -= 16)
    folded = _mm_xor_si128(Fold(folded, by128), Load(p));
  uint8_t last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last), folded);
  return Update(kCrc16, Update(kCrc16, uint16_t{0}, last, sizeof last), p, n);
}
#endif

}  // namespace

uint16_t Crc16Update(uint16_t crc, const uint8_t* bytes, size_t count) {
#if defined(QUIB_CRC_FOLD)
  static const bool canFold = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  if (count >= 64 && canFold) return Crc16Folded(crc, bytes, count);
#endif
  return Update(kCrc16, crc, bytes, count);
}

uint32_t Crc32Update(uint32_t reg, const uint8_t* bytes, size_t count) {
  return Update(kCrc32, reg, bytes, count);
}

}  // namespace codec
