// LZHUF compressor: binary-search-tree match finder over a 4096-byte ring, adaptive Huffman
// coding of literals and match lengths, fixed prefix code plus six plain bits for positions.
#include <bit>
#include <cstring>

#include "codec/codec.h"

namespace codec {
namespace {

constexpr int NIL = N;              // empty tree link
constexpr int kWindow = N + F - 1;  // ring plus a mirror of its first F - 1 bytes
constexpr int kPad = 8;             // lets the 60-byte compare load whole 8-byte words
constexpr int kFill = N - F;        // window bytes preset to space before every file

uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Number of equal leading bytes of two 60-byte strings (0..60).
int CommonPrefix(const uint8_t* a, const uint8_t* b) {
  for (int i = 0; i < F; i += 8) {
    const uint64_t x = Load64(a + i) ^ Load64(b + i);
    if (x != 0) {
      int n;
      if constexpr (std::endian::native == std::endian::little) {
        n = i + __builtin_ctzll(x) / 8;
      } else {
        n = i + __builtin_clzll(x) / 8;
      }
      return n < F ? n : F;
    }
  }
  return F;
}

}  // namespace

struct Compressor::State {
  uint8_t window[kWindow + kPad];
  uint16_t lson[N + 257];  // sized like rson so that no link can index past the array
  uint16_t dad[N + 257];
  uint16_t rson[N + 257];  // N + 1 + c is the root of the tree of strings starting with c
  Model model;
  int matchLength;
  int matchPosition;

  // Bit output: `bitCount` (< 8 between calls) pending bits, right-aligned in bitBuf.
  uint64_t bitBuf;
  int bitCount;
  uint8_t out[kBlockSize];
  int outCount;
  ByteWriter* writer;

  uint8_t in[kBlockSize];
  int inCount;
  int inIndex;
  bool inEnd;
  ByteReader* reader;

  uint16_t status;
  PackResult result;
};

Compressor::Compressor() : st_(std::make_unique<State>()) {}
Compressor::~Compressor() = default;

void Compressor::InitTree() {
  State& s = *st_;
  for (int i = N + 1; i <= N + 256; ++i)
    s.rson[i] = NIL;
  for (int i = 0; i <= N; ++i)
    s.dad[i] = NIL;
}

// Inserts the string at r into its tree and leaves the longest match found on the way
// (nearest among the equally long ones that the search visits) in matchLength/matchPosition.
void Compressor::InsertNode(int r) {
  State& s = *st_;
  const uint8_t* w = s.window;
  const uint8_t* key = w + r;
  int p = N + 1 + key[0];
  s.rson[r] = s.lson[r] = NIL;
  s.matchLength = 0;
  bool right = true;
  for (;;) {
    if (right) {
      if (s.rson[p] == NIL) {
        s.rson[p] = static_cast<uint16_t>(r);
        s.dad[r] = static_cast<uint16_t>(p);
        return;
      }
      p = s.rson[p];
    } else {
      if (s.lson[p] == NIL) {
        s.lson[p] = static_cast<uint16_t>(r);
        s.dad[r] = static_cast<uint16_t>(p);
        return;
      }
      p = s.lson[p];
    }
    const int i = CommonPrefix(key, w + p);
    const int position = ((r - p) & (N - 1)) - 1;
    if (i < F) {
      if (i > s.matchLength) {
        s.matchLength = i;
        s.matchPosition = position;
      } else if (i == s.matchLength && position < s.matchPosition) {
        s.matchPosition = position;
      }
      right = key[i] > w[p + i];
      continue;
    }
    // Full match: r replaces p in the tree; the search ends here.
    s.matchLength = F;
    s.matchPosition = position;
    s.dad[r] = s.dad[p];
    s.lson[r] = s.lson[p];
    s.rson[r] = s.rson[p];
    s.dad[s.lson[p]] = static_cast<uint16_t>(r);
    s.dad[s.rson[p]] = static_cast<uint16_t>(r);
    if (s.rson[s.dad[p]] == p) {
      s.rson[s.dad[p]] = static_cast<uint16_t>(r);
    } else {
      s.lson[s.dad[p]] = static_cast<uint16_t>(r);
    }
    s.dad[p] = NIL;
    return;
  }
}

void Compressor::DeleteNode(int p) {
  State& s = *st_;
  if (s.dad[p] == NIL) return;
  int q;
  if (s.rson[p] == NIL) {
    q = s.lson[p];
  } else if (s.lson[p] == NIL) {
    q = s.rson[p];
  } else {
    q = s.lson[p];
    if (s.rson[q] != NIL) {
      do {
        q = s.rson[q];
      } while (s.rson[q] != NIL);
      s.rson[s.dad[q]] = s.lson[q];
      s.dad[s.lson[q]] = s.dad[q];
      s.lson[q] = s.lson[p];
      s.dad[s.lson[p]] = static_cast<uint16_t>(q);
    }
    s.rson[q] = s.rson[p];
    s.dad[s.rson[p]] = static_cast<uint16_t>(q);
  }
  s.dad[q] = s.dad[p];
  if (s.rson[s.dad[p]] == p) {
    s.rson[s.dad[p]] = static_cast<uint16_t>(q);
  } else {
    s.lson[s.dad[p]] = static_cast<uint16_t>(q);
  }
  s.dad[p] = NIL;
}

// Writes the full output buffer (or what it holds at the end) through the writer.
uint16_t Compressor::EmitBlock() {
  State& s = *st_;
  if (s.outCount > 0 && s.status == 0) {
    s.status = s.writer->Write(s.out, static_cast<uint16_t>(s.outCount));
    if (s.status == 0) s.result.packedSize += static_cast<uint32_t>(s.outCount);
  }
  s.outCount = 0;
  return s.status;
}

// Appends the `length` (1..32) low bits of `code` to the stream, most significant first.
void Compressor::PutCode(int length, uint32_t code) {
  State& s = *st_;
  s.bitBuf = (s.bitBuf << length) | code;
  s.bitCount += length;
  while (s.bitCount >= 8) {
    s.bitCount -= 8;
    s.out[s.outCount++] = static_cast<uint8_t>(s.bitBuf >> s.bitCount);
    if (s.outCount == kBlockSize) EmitBlock();
  }
}

void Compressor::EncodeSymbol(int sym) {
  State& s = *st_;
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
  State& s = *st_;
  if (s.bitCount > 0) {
    s.out[s.outCount++] = static_cast<uint8_t>(s.bitBuf << (8 - s.bitCount));
    s.bitCount = 0;
    if (s.outCount == kBlockSize) EmitBlock();
  }
  EmitBlock();
}

uint16_t Compressor::Pack(ByteReader& in, ByteWriter& out, PackResult& result) {
  State& s = *st_;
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
