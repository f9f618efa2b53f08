// LZHUF decompressor and the copy of stored members.
#include <cstring>

#include "codec/codec.h"
#include "codec/model.h"
#include "codec/state_storage.h"

namespace codec {
namespace {

constexpr int kFill = kWindowSize - kLongestMatch;  // window bytes preset to space

// The output step shared by both member kinds: CRC, count, hand-over.
struct Output {
  BlockSink& sink;
  uint16_t& crc;
  uint32_t& bytesDone;

  void Put(const uint8_t* bytes, int count) {
    if (count == 0) return;
    crc = Crc16Update(crc, bytes, static_cast<size_t>(count));
    bytesDone += static_cast<uint32_t>(count);
    sink.Block(bytes, static_cast<uint16_t>(count));
  }
};

// MSB-first bit input over 4096-byte blocks.  Blocks are read only when a bit is actually
// needed; after the reader signals the end (a short read), the rest of the buffer and then the
// whole buffer again serve as stale bytes, so a truncated stream keeps decoding without error.
class BitInput {
 public:
  explicit BitInput(ByteReader& reader) : reader_(reader) { std::memset(buf_, 0, sizeof buf_); }

  uint16_t status() const { return status_; }

  // Next bit (0/1).
  int Bit() {
    if (count_ == 0) Fill(1);
    const int b = static_cast<int>(bits_ >> 63);
    bits_ <<= 1;
    --count_;
    return b;
  }

  // The pending bits, left-aligned, when at least `need` (up to 57) of them are there without
  // reading another block; false otherwise.  Skip(k) then takes k of them.
  bool Peek(int need, uint64_t& bits) {
    if (count_ < need) TakeBuffered();
    bits = bits_;
    return count_ >= need;
  }
  void Skip(int k) {
    bits_ <<= k;
    count_ -= k;
  }

  // Next k (1..16) bits, the first one most significant.
  unsigned Bits(int k) {
    if (count_ < k) Fill(k);
    const unsigned v = static_cast<unsigned>(bits_ >> (64 - k));
    bits_ <<= k;
    count_ -= k;
    return v;
  }

 private:
  // Makes at least `need` bits available; takes as many buffered bytes as fit.
  void Fill(int need) {
    for (;;) {
      TakeBuffered();
      if (count_ >= need) return;
      NextBlock();
    }
  }

  // Takes as many bytes of the current block as fit.
  void TakeBuffered() {
    while (count_ <= 56 && index_ < fill_) {
      bits_ |= static_cast<uint64_t>(buf_[index_++]) << (56 - count_);
      count_ += 8;
    }
  }

  void NextBlock() {
    index_ = 0;
    fill_ = kBlockSize;
    if (ended_) return;  // stale bytes from here on
    uint16_t got = 0;
    const uint16_t st = reader_.Read(buf_, kBlockSize, got);
    if (st != 0) {
      // Stop at once: the caller sees the status after the current symbol and hands nothing
      // more over; meanwhile zero bytes keep the decoder within bounds.
      status_ = st;
      ended_ = true;
      std::memset(buf_, 0, sizeof buf_);
      return;
    }
    if (got < kBlockSize) ended_ = true;
  }

  ByteReader& reader_;
  uint8_t buf_[kBlockSize];
  int index_ = 0;
  int fill_ = 0;
  bool ended_ = false;
  uint16_t status_ = 0;
  uint64_t bits_ = 0;  // pending bits, left-aligned
  int count_ = 0;
};

// No code is longer than 21 bits (codec/model.h): a walk with this many bits at hand never
// runs out of them.
constexpr int kLongestCode = 24;

// Walks the model's tree from the root by the stream's bits to a leaf: its symbol.  The nodes
// passed, root first and leaf last, go to `path` (ModelPath).  With the longest code's bits at
// hand they are taken from one word; near the end of a block bit by bit, so that the next
// block is read only when a bit of it is needed.
inline int NextSymbol(const Model& model, BitInput& bits, ModelPath& path) {
  int node = kRoot;
  path.Start(node);
  if (uint64_t word; bits.Peek(kLongestCode, word)) {
    int used = 0;
    while (model.child[node] < kNodeCount) {
      node = model.child[node] + static_cast<int>(word >> 63);
      path.Add(node);
      word <<= 1;
      ++used;
    }
    bits.Skip(used);
  } else {
    while (model.child[node] < kNodeCount) {
      node = model.child[node] + bits.Bit();
      path.Add(node);
    }
  }
  return model.child[node] - kNodeCount;
}

}  // namespace

struct Decompressor::State {
  uint8_t window[kWindowSize];
  Model model;
};

Decompressor::Decompressor() {
  static_assert(alignof(State) <= alignof(Decompressor));
  CreateState<State>(storage_);
}

Decompressor::State& Decompressor::state() {
  return StateIn<State>(storage_);
}

uint16_t Decompressor::DecodeMember(ByteReader& in, uint32_t originalSize, BlockSink& sink,
                                    uint16_t& crc, uint32_t& bytesDone) {
  crc = 0;
  bytesDone = 0;
  Output output{sink, crc, bytesDone};
  BitInput bits(in);
  uint8_t out[kMaxOutputBlock + 1];
  int outCount = 0;
  uint8_t* window = state().window;
  Model& model = state().model;
  ModelPath path;
  InitModel(model);
  std::memset(window, ' ', kFill);
  std::memset(window + kFill, 0,
              kLongestMatch);  // never read by a sound stream; fixed for damaged ones
  int r = kFill;
  int64_t remaining = originalSize;

  while (remaining > 0) {
    const int sym = NextSymbol(model, bits, path);
    UpdateModelAlong(model, sym, path);
    if (sym < kFirstMatchSymbol) {
      out[outCount++] = static_cast<uint8_t>(sym);
      window[r] = static_cast<uint8_t>(sym);
      r = (r + 1) & (kWindowSize - 1);
      --remaining;
    } else {
      unsigned v = bits.Bits(8);
      const int c = kPositionCode.upperBits[v];
      const int extra = kPositionCode.bitsLeft[v];
      v = (v << extra) | bits.Bits(extra);
      const int p = c * 64 + static_cast<int>(v & 63);
      const int length = MatchLength(sym);
      const int from = (r - p - 1) & (kWindowSize - 1);
      if (p + 1 >= length && from + length <= kWindowSize && r + length <= kWindowSize) {
        std::memcpy(out + outCount, window + from, static_cast<size_t>(length));
        std::memmove(window + r, window + from, static_cast<size_t>(length));
        r = (r + length) & (kWindowSize - 1);
      } else {
        for (int k = 0; k < length; ++k) {
          const uint8_t b = window[(from + k) & (kWindowSize - 1)];
          out[outCount + k] = b;
          window[r] = b;
          r = (r + 1) & (kWindowSize - 1);
        }
      }
      outCount += length;
      remaining -= length;
    }
    if (bits.status() != 0) return bits.status();
    if (outCount >= kBlockSize) {
      output.Put(out, outCount);
      outCount = 0;
    }
  }
  output.Put(out, outCount);
  return 0;
}

uint16_t Decompressor::CopyStoredMember(ByteReader& in, uint32_t originalSize, BlockSink& sink,
                                        uint16_t& crc, uint32_t& bytesDone) {
  crc = 0;
  bytesDone = 0;
  Output output{sink, crc, bytesDone};
  uint8_t block[kBlockSize];
  uint32_t left = originalSize;
  while (left > 0) {
    const uint16_t n = left < kBlockSize ? static_cast<uint16_t>(left) : kBlockSize;
    uint16_t got = 0;
    const uint16_t st = in.Read(block, n, got);
    if (st != 0) return st;
    if (got < n) return kStatusShortRead;
    output.Put(block, n);
    left -= n;
  }
  return 0;
}

}  // namespace codec
