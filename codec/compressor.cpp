// LZHUF compressor: binary-search-tree match finder over a 4096-byte ring, adaptive Huffman
// coding of literals and match lengths, fixed prefix code plus six plain bits for positions.
#include <algorithm>
#include <bit>
#include <cstring>

#include "codec/codec.h"

namespace codec {
namespace {

constexpr int NIL = N;        // empty tree link
constexpr int kFill = N - F;  // window bytes preset to space before every file

uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Big-endian view of a loaded word: byte order then compares like the integer order.
inline uint64_t Ordered(uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(v);
  return v;
}

// Compares the 60-byte strings at a and b from byte 8 on, the first 8 bytes being equal:
// returns the number of equal leading bytes (8..60) and, when it is below 60, sets `greater`
// if a's first differing byte is the larger one.
inline int CompareTail(const uint8_t* a, const uint8_t* b, bool& greater) {
  for (int i = 8; i < F; i += 8) {
    const uint64_t x = Ordered(Load64(a + i));
    const uint64_t y = Ordered(Load64(b + i));
    if (x != y) {
      const int n = i + __builtin_clzll(x ^ y) / 8;
      greater = x > y;
      return n < F ? n : F;
    }
  }
  return F;
}

}  // namespace

void Compressor::InitTree() {
  State& s = st_;
  for (int i = N + 1; i <= N + 256; ++i)
    s.kid[i][1] = NIL;
  for (int i = 0; i <= N; ++i)
    s.dad[i] = NIL;
}

namespace {
constexpr int kLeft = 0;
constexpr int kRight = 1;
}  // namespace

// Inserts the string at r into its tree and leaves the longest match found on the way
// (nearest among the equally long ones that the search visits) in matchLength/matchPosition.
//
// The step from node to node is free of branches on the data: the way down is an index
// (0 = left, 1 = right) taken from the comparison, and the best match is kept with a maximum.
// Most comparisons end within the first 8 bytes, whose word for the key is loaded once.
void Compressor::InsertNode(int r) {
  State& s = st_;
  const uint8_t* w = s.window;
  const uint8_t* key = w + r;
  const uint64_t head = Ordered(Load64(key));
  uint16_t(*kid)[2] = s.kid;
  int p = N + 1 + key[0];
  kid[r][kLeft] = kid[r][kRight] = NIL;
  // Best match so far as one number: length * 4096 + (4095 - position), so that the longer
  // match and, among equally long ones, the smaller position value is the larger score.
  // 0 = nothing found yet (every visited node shares at least the key's first byte).
  int best = 0;
  int dir = kRight;
  int next = kid[p][kRight];
  uint64_t y = Ordered(Load64(w + next));  // word of a NIL link: bytes of the mirror, unused
  for (;;) {
    if (next == NIL) {
      kid[p][dir] = static_cast<uint16_t>(r);
      s.dad[r] = static_cast<uint16_t>(p);
      s.matchLength = best >> 12;
      if (best != 0) s.matchPosition = (N - 1) - (best & (N - 1));
      return;
    }
    p = next;
    // Both children and their first words are loaded while this node is compared.
    const int left = kid[p][kLeft];
    const int right = kid[p][kRight];
    const uint64_t yl = Ordered(Load64(w + left));
    const uint64_t yr = Ordered(Load64(w + right));
    int i;
    bool greater;
    if (head != y) [[likely]] {
      i = __builtin_clzll(head ^ y) >> 3;
      greater = head > y;
    } else {
      i = CompareTail(key, w + p, greater);
      if (i == F) break;
    }
    const int here = ((r - p) & (N - 1)) - 1;
    best = std::max(best, i << 12 | ((N - 1) - here));
    // Selections by mask: the compiler would otherwise branch on `greater`.
    dir = greater ? kRight : kLeft;
    const uint64_t take = 0 - static_cast<uint64_t>(greater);
    next = static_cast<int>((static_cast<uint64_t>(right) & take) |
                            (static_cast<uint64_t>(left) & ~take));
    y = (yr & take) | (yl & ~take);
  }
  // Full match at p: r takes p's place in the tree; the search ends here.
  s.matchLength = F;
  s.matchPosition = ((r - p) & (N - 1)) - 1;
  const int up = s.dad[p];
  s.dad[r] = static_cast<uint16_t>(up);
  kid[r][kLeft] = kid[p][kLeft];
  kid[r][kRight] = kid[p][kRight];
  s.dad[kid[p][kLeft]] = static_cast<uint16_t>(r);
  s.dad[kid[p][kRight]] = static_cast<uint16_t>(r);
  kid[up][kid[up][kRight] == p ? kRight : kLeft] = static_cast<uint16_t>(r);
  s.dad[p] = NIL;
}

void Compressor::DeleteNode(int p) {
  State& s = st_;
  uint16_t(*kid)[2] = s.kid;
  if (s.dad[p] == NIL) return;
  int q;
  if (kid[p][kRight] == NIL) {
    q = kid[p][kLeft];
  } else if (kid[p][kLeft] == NIL) {
    q = kid[p][kRight];
  } else {
    q = kid[p][kLeft];
    if (kid[q][kRight] != NIL) {
      do {
        q = kid[q][kRight];
      } while (kid[q][kRight] != NIL);
      kid[s.dad[q]][kRight] = kid[q][kLeft];
      s.dad[kid[q][kLeft]] = s.dad[q];
      kid[q][kLeft] = kid[p][kLeft];
      s.dad[kid[p][kLeft]] = static_cast<uint16_t>(q);
    }
    kid[q][kRight] = kid[p][kRight];
    s.dad[kid[p][kRight]] = static_cast<uint16_t>(q);
  }
  const int up = s.dad[p];
  s.dad[q] = static_cast<uint16_t>(up);
  kid[up][kid[up][kRight] == p ? kRight : kLeft] = static_cast<uint16_t>(q);
  s.dad[p] = NIL;
}

// Writes the full output buffer (or what it holds at the end) through the writer.
uint16_t Compressor::EmitBlock() {
  State& s = st_;
  if (s.outCount > 0 && s.status == 0) {
    s.status = s.writer->Write(s.out, static_cast<uint16_t>(s.outCount));
    if (s.status == 0) s.result.packedSize += static_cast<uint32_t>(s.outCount);
  }
  s.outCount = 0;
  return s.status;
}

// Appends the `length` (1..32) low bits of `code` to the stream, most significant first.
void Compressor::PutCode(int length, uint32_t code) {
  State& s = st_;
  s.bitBuf = (s.bitBuf << length) | code;
  s.bitCount += length;
  while (s.bitCount >= 8) {
    s.bitCount -= 8;
    s.out[s.outCount++] = static_cast<uint8_t>(s.bitBuf >> s.bitCount);
    if (s.outCount == kBlockSize) EmitBlock();
  }
}

void Compressor::EncodeSymbol(int sym) {
  State& s = st_;
  uint64_t bits;
  const int length = SymbolCode(s.model, sym, bits);
  if (length <= 32) {
    PutCode(length, static_cast<uint32_t>(bits));
  } else if (length <= 64) {
    PutCode(length - 32, static_cast<uint32_t>(bits >> 32));
    PutCode(32, static_cast<uint32_t>(bits));
  } else {
    for (int i = 0; i < length; ++i) {
      PutCode(1, static_cast<uint32_t>(SymbolCodeBit(s.model, sym, length, i)));
    }
  }
  UpdateModel(s.model, sym);
}

void Compressor::EncodePosition(int p) {
  const int c = p >> 6;
  const int length = P_LEN[c];
  PutCode(length + 6, static_cast<uint32_t>((P_CODE[c] >> (8 - length)) << 6 | (p & 63)));
}

void Compressor::EncodeEnd() {
  State& s = st_;
  if (s.bitCount > 0) {
    s.out[s.outCount++] = static_cast<uint8_t>(s.bitBuf << (8 - s.bitCount));
    s.bitCount = 0;
    if (s.outCount == kBlockSize) EmitBlock();
  }
  EmitBlock();
}

uint16_t Compressor::Pack(ByteReader& in, ByteWriter& out, PackResult& result) {
  State& s = st_;
  s.reader = &in;
  s.writer = &out;
  s.status = 0;
  s.result = PackResult{};
  s.bitBuf = 0;
  s.bitCount = 0;
  s.outCount = 0;
  s.inCount = 0;
  s.inIndex = 0;
  s.inEnd = false;
  s.matchLength = 0;
  s.matchPosition = 0;
  InitModel(s.model);
  InitTree();
  std::memset(s.window, ' ', kFill);
  std::memset(s.window + kFill, 0, sizeof s.window - kFill);

  // Next source byte, or -1 at the end of the input or on a read failure.
  auto next_byte = [&s]() -> int {
    if (s.inIndex < s.inCount) return s.in[s.inIndex++];
    if (s.inEnd) return -1;
    uint16_t got = 0;
    s.status = s.reader->Read(s.in, kBlockSize, got);
    if (s.status != 0) {
      s.inEnd = true;
      s.inCount = s.inIndex = 0;
      return -1;
    }
    if (got > kBlockSize) got = kBlockSize;
    s.result.crc = Crc16Update(s.result.crc, s.in, got);
    s.result.bytesRead += got;
    s.inCount = got;
    s.inIndex = 0;
    if (got < kBlockSize) s.inEnd = true;
    if (got == 0) return -1;
    return s.in[s.inIndex++];
  };

  int sPos = 0;
  int r = kFill;
  int len = 0;
  for (; len < F; ++len) {
    const int c = next_byte();
    if (c < 0) break;
    s.window[r + len] = static_cast<uint8_t>(c);
  }
  if (s.status == 0 && len > 0) {
    for (int i = 1; i <= F; ++i)
      InsertNode(r - i);
    InsertNode(r);
    do {
      if (s.matchLength > len) s.matchLength = len;
      if (s.matchLength <= THRESHOLD) {
        s.matchLength = 1;
        EncodeSymbol(s.window[r]);
      } else {
        EncodeSymbol(255 - THRESHOLD + s.matchLength);
        EncodePosition(s.matchPosition);
      }
      if (s.status != 0) break;
      const int last = s.matchLength;
      int i = 0;
      for (; i < last; ++i) {
        const int c = next_byte();
        if (c < 0) break;
        DeleteNode(sPos);
        s.window[sPos] = static_cast<uint8_t>(c);
        if (sPos < F - 1) s.window[sPos + N] = static_cast<uint8_t>(c);
        sPos = (sPos + 1) & (N - 1);
        r = (r + 1) & (N - 1);
        InsertNode(r);
      }
      if (s.status != 0) break;
      for (; i < last; ++i) {
        DeleteNode(sPos);
        sPos = (sPos + 1) & (N - 1);
        r = (r + 1) & (N - 1);
        if (--len > 0) InsertNode(r);
      }
    } while (len > 0);
    if (s.status == 0) EncodeEnd();
  }
  result = s.result;
  return s.status;
}

}  // namespace codec
