// LZHUF compressor: binary-search-tree match finder over a 4096-byte ring, adaptive Huffman
// coding of literals and match lengths, fixed prefix code plus six plain bits for positions.
#include <algorithm>
#include <bit>
#include <cstring>

#include "codec/codec.h"
#include "codec/model.h"
#include "codec/state_storage.h"

namespace codec {
namespace {

constexpr int kNoNode = kWindowSize;                // NIL: an empty tree link
constexpr int kFill = kWindowSize - kLongestMatch;  // window bytes preset to space
constexpr int kPad = 8;                             // lets the compare load whole 8-byte words
constexpr int kSmaller = 0;                         // lson: the subtree of smaller strings
constexpr int kLarger = 1;                          // rson: the subtree of larger strings

// The tree of the strings starting with byte c hangs from child[TreeRoot(c)][kLarger].
constexpr int TreeRoot(int c) {
  return kWindowSize + 1 + c;
}

inline uint32_t Load32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Big-endian view of a loaded word: byte order then compares like the integer order.
inline uint64_t Ordered(uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(v);
  return v;
}

// Compares the 60-byte strings at a and b from byte `from` (0..59) on, the bytes before being
// equal: returns the number of equal leading bytes (from..60) and, when it is below 60, sets
// `greater` if a's first differing byte is the larger one.  The last word read may reach 7
// bytes beyond the 60, which the window's padding holds.
inline int CompareFrom(const uint8_t* a, const uint8_t* b, int from, bool& greater) {
  for (int i = from; i < kLongestMatch; i += 8) {
    const uint64_t x = Ordered(Load64(a + i));
    const uint64_t y = Ordered(Load64(b + i));
    if (x != y) {
      const int n = i + __builtin_clzll(x ^ y) / 8;
      greater = x > y;
      return n < kLongestMatch ? n : kLongestMatch;
    }
  }
  return kLongestMatch;
}

// `take` ? a : b, without a branch: the direction of a tree step is data that no predictor
// guesses, and a compiler may turn a plain ?: into a jump.
inline uint64_t Select(bool take, uint64_t a, uint64_t b) {
#if defined(__GNUC__) && defined(__x86_64__)
  asm("test %1, %1\n\tcmovnz %2, %0" : "+r"(b) : "r"(static_cast<uint64_t>(take)), "r"(a) : "cc");
  return b;
#else
  return take ? a : b;
#endif
}

// One step down the tree from a node whose first word `y` differs from the key's, `head`:
// when head > y (the key is the larger string) the step goes to `larger`, whose word is
// yLarger, else to `smaller`.  Sets next and y to the node stepped to; returns head > y.
inline bool StepByWord(uint64_t head, uint64_t& y, uint64_t& next, uint64_t smaller,
                       uint64_t larger, uint64_t ySmaller, uint64_t yLarger) {
#if defined(__GNUC__) && defined(__x86_64__)
  // One compare sets the flags for both moves and the result.
  uint64_t greater = 0;
  const uint64_t was = y;
  next = smaller;
  y = ySmaller;
  asm("cmp %[was], %[head]\n\t"
      "cmova %[larger], %[next]\n\t"
      "cmova %[yLarger], %[y]\n\t"
      "seta %b[greater]"
      : [next] "+r"(next), [y] "+r"(y), [greater] "+r"(greater)
      : [was] "r"(was), [head] "r"(head), [larger] "r"(larger), [yLarger] "r"(yLarger)
      : "cc");
  return greater != 0;
#else
  const bool greater = head > y;
  next = greater ? larger : smaller;
  y = greater ? yLarger : ySmaller;
  return greater;
#endif
}

// Distance back from r to the earlier string at p, as the stream codes it (0 = the byte just
// before r).
inline int Distance(int r, int p) {
  return ((r - p) & (kWindowSize - 1)) - 1;
}

}  // namespace

struct Compressor::State {
  // The ring of earlier bytes and the look-ahead; the first kLongestMatch - 1 bytes are
  // mirrored behind the ring so that every string reads as one run of bytes.
  uint8_t window[kWindowSize + kLongestMatch - 1 + kPad];
  // Match-finder trees, one per first byte, over the strings at the window positions:
  // child[x][kSmaller] and child[x][kLarger] are the subtrees of x (lson, rson), parent[x]
  // its parent (dad).  Entry kNoNode takes the writes through empty links.
  uint16_t child[kWindowSize + 257][2];
  uint16_t parent[kWindowSize + 257];
  // The strings of each tree in their order, as a ring through the tree's root entry:
  // order[x][kSmaller] is the next smaller string of x's tree and order[x][kLarger] the next
  // larger one; from the root entry they lead to the largest and to the smallest string.
  uint16_t order[kWindowSize + 257][2];
  Model model;
  int matchLength;
  int matchPosition;
  // The string of the tree that shares the longest prefix with the string inserted last, and
  // the length of that prefix (0: none).  The string after it is where the next string's
  // place in its tree is looked for first.
  int nearest;
  int nearestPrefix;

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

  uint16_t Pack(ByteReader& source, ByteWriter& sink, PackResult& done);
  int NextByte();
  void InitTree();
  void InsertNode(int r);
  void InsertUncodedNode(int r);
  int PlaceNearPrevious(int r);
  void ReplaceNode(int p, int r);
  void AttachBetween(int r, int lower, int upper);
  void LinkInOrder(int r, int lower, int upper);
  void DeleteNode(int p);
  void PutCode(int length, uint32_t code);  // code right-aligned, length 1..32
  void EncodeSymbol(int s);
  void EncodePosition(int p);
  void EncodeEnd();
  uint16_t EmitBlock();
};

Compressor::Compressor() {
  static_assert(alignof(State) <= alignof(Compressor));
  CreateState<State>(storage_);
}

Compressor::State& Compressor::state() {
  return StateIn<State>(storage_);
}

uint16_t Compressor::Pack(ByteReader& in, ByteWriter& out, PackResult& result) {
  return state().Pack(in, out, result);
}

void Compressor::State::InitTree() {
  for (int c = 0; c < 256; ++c) {
    const int root = TreeRoot(c);
    child[root][kLarger] = kNoNode;
    order[root][kSmaller] = order[root][kLarger] = static_cast<uint16_t>(root);
  }
  for (int i = 0; i <= kWindowSize; ++i)
    parent[i] = kNoNode;
}

// Inserts the string at r, whose match is not coded (it lies inside a match being sent).
void Compressor::State::InsertUncodedNode(int r) {
  if (PlaceNearPrevious(r) < 0) InsertNode(r);
}

// Inserts the string at r into its tree from the root and leaves the longest match found on
// the way (nearest among the equally long ones that the search visits) in matchLength and
// matchPosition.
//
// The step from node to node is free of branches on the data: the way down is selected with
// conditional moves, and the best match is kept with a maximum.  Most comparisons end within
// the first 8 bytes, whose word for the key is loaded once; both children of a node and their
// first words are loaded while the node is compared.
void Compressor::State::InsertNode(int r) {
  const uint8_t* key = window + r;
  const uint64_t head = Ordered(Load64(key));
  int p = TreeRoot(key[0]);
  child[r][kSmaller] = child[r][kLarger] = kNoNode;
  // Best match so far as one number: length * 4096 + (4095 - distance), so that the longer
  // match and, among equally long ones, the nearer one is the larger score.
  // 0 = nothing found yet (every visited node shares at least the key's first byte).
  int best = 0;
  int dir = kLarger;
  uint64_t next = child[p][kLarger];
  uint64_t y = Ordered(Load64(window + next));  // for an empty link: mirror bytes, unused
  for (;;) {
    if (next == kNoNode) {
      child[p][dir] = static_cast<uint16_t>(r);
      parent[r] = static_cast<uint16_t>(p);
      if (dir == kLarger) {
        LinkInOrder(r, p, order[p][kLarger]);
      } else {
        LinkInOrder(r, order[p][kSmaller], p);
      }
      matchLength = best >> 12;
      if (best != 0) matchPosition = (kWindowSize - 1) - (best & (kWindowSize - 1));
      nearest = (r + best) & (kWindowSize - 1);  // r - 1 - matchPosition
      nearestPrefix = matchLength;
      return;
    }
    p = static_cast<int>(next);
    const uint32_t kids = Load32(child[p]);  // both links in one load
    constexpr bool kLittle = std::endian::native == std::endian::little;
    const uint64_t smaller = kLittle ? kids & 0xFFFF : kids >> 16;
    const uint64_t larger = kLittle ? kids >> 16 : kids & 0xFFFF;
    const uint64_t ySmaller = Ordered(Load64(window + smaller));
    const uint64_t yLarger = Ordered(Load64(window + larger));
    int i;
    if (head != y) [[likely]] {
      i = std::countl_zero(head ^ y) >> 3;
      dir = StepByWord(head, y, next, smaller, larger, ySmaller, yLarger);
    } else {
      bool greater;
      i = CompareFrom(key, window + p, 8, greater);
      if (i == kLongestMatch) break;
      dir = greater;
      next = Select(greater, larger, smaller);
      y = Select(greater, yLarger, ySmaller);
    }
    // (p - r) mod 4096 is 4095 - distance.
    best = std::max(best, i << 12 | ((p - r) & (kWindowSize - 1)));
  }
  // Full match at p: r takes p's place in the tree; the search ends here.
  matchLength = kLongestMatch;
  matchPosition = Distance(r, p);
  ReplaceNode(p, r);
}

// The string at r, equal to the one at p in all 60 bytes, takes p's place in the tree.
void Compressor::State::ReplaceNode(int p, int r) {
  const int up = parent[p];
  parent[r] = static_cast<uint16_t>(up);
  child[r][kSmaller] = child[p][kSmaller];
  child[r][kLarger] = child[p][kLarger];
  parent[child[p][kSmaller]] = static_cast<uint16_t>(r);
  parent[child[p][kLarger]] = static_cast<uint16_t>(r);
  child[up][child[up][kLarger] == p ? kLarger : kSmaller] = static_cast<uint16_t>(r);
  parent[p] = kNoNode;
  LinkInOrder(r, order[p][kSmaller], order[p][kLarger]);
  nearest = p;
  nearestPrefix = kLongestMatch;
}

// Puts r between the neighbours lower and upper in the order ring.
void Compressor::State::LinkInOrder(int r, int lower, int upper) {
  order[r][kSmaller] = static_cast<uint16_t>(lower);
  order[r][kLarger] = static_cast<uint16_t>(upper);
  order[lower][kLarger] = static_cast<uint16_t>(r);
  order[upper][kSmaller] = static_cast<uint16_t>(r);
}

// Links r as a leaf into the gap between the neighbouring strings lower < r < upper (either
// may be the root entry at an end of the tree): the gap is lower's empty larger link or, when
// lower has a larger subtree, upper's empty smaller link, just where a search from the root
// ends.
void Compressor::State::AttachBetween(int r, int lower, int upper) {
  child[r][kSmaller] = child[r][kLarger] = kNoNode;
  int up = upper;
  int dir = kSmaller;
  if (lower < kWindowSize && child[lower][kLarger] == kNoNode) {
    up = lower;
    dir = kLarger;
  }
  child[up][dir] = static_cast<uint16_t>(r);
  parent[r] = static_cast<uint16_t>(up);
  LinkInOrder(r, lower, upper);
}

// Places the string at r in its tree from the string before it, without a search from the
// root: the string after the nearest one of the string before shares all but one byte of
// that prefix with r, so r's neighbours in the order of the tree are usually a step or two
// from it.  Returns the string that r replaced, being equal to it, or kNoNode when r became
// a leaf; -1 when it could not place r within a few steps, leaving the tree as it was.
int Compressor::State::PlaceNearPrevious(int r) {
  constexpr int kMaxSteps = 2;
  const int start = (nearest + 1) & (kWindowSize - 1);
  // start shares known bytes with r; at least the first byte puts it in r's tree.
  const int known = nearestPrefix - 1;
  // The known bytes hold only where both pairs of strings read the same window bytes: a string
  // at position 0 reads the ring itself, while the one at the last position read the mirror
  // behind it, which holds the bytes of this input only, not the spaces the ring starts with.
  if (known < 1 || start == 0 || r == 0 || parent[start] == kNoNode) return -1;
  const uint8_t* key = window + r;
  bool above;  // r is larger than start: the walk goes towards the larger strings
  int prefix = CompareFrom(key, window + start, known, above);
  if (prefix == kLongestMatch) {
    ReplaceNode(start, r);
    return start;
  }
  const int side = above ? kLarger : kSmaller;
  int near = start;  // the string passed last, and its common prefix with r
  for (int step = 0; step < kMaxSteps; ++step) {
    const int far = order[near][side];
    int farPrefix = 0;
    if (far < kWindowSize) {
      bool greater;
      const int n = CompareFrom(key, window + far, 1, greater);
      if (n == kLongestMatch) {
        ReplaceNode(far, r);
        return far;
      }
      if (greater == above) {  // r lies beyond far too: walk on
        near = far;
        prefix = n;
        continue;
      }
      farPrefix = n;
    }
    // r lies between near and far; far is the root entry when r is the last on that side.
    if (above) {
      AttachBetween(r, near, far);
    } else {
      AttachBetween(r, far, near);
    }
    nearest = prefix >= farPrefix ? near : far;
    nearestPrefix = std::max(prefix, farPrefix);
    return kNoNode;
  }
  return -1;
}

void Compressor::State::DeleteNode(int p) {
  if (parent[p] == kNoNode) return;
  const int lower = order[p][kSmaller];
  const int upper = order[p][kLarger];
  order[lower][kLarger] = static_cast<uint16_t>(upper);
  order[upper][kSmaller] = static_cast<uint16_t>(lower);
  int q;
  if (child[p][kLarger] == kNoNode) {
    q = child[p][kSmaller];
  } else if (child[p][kSmaller] == kNoNode) {
    q = child[p][kLarger];
  } else {
    // Two subtrees: the largest string of the smaller one, p's next smaller string, takes p's
    // place.
    q = lower;
    if (q != child[p][kSmaller]) {
      child[parent[q]][kLarger] = child[q][kSmaller];
      parent[child[q][kSmaller]] = parent[q];
      child[q][kSmaller] = child[p][kSmaller];
      parent[child[p][kSmaller]] = static_cast<uint16_t>(q);
    }
    child[q][kLarger] = child[p][kLarger];
    parent[child[p][kLarger]] = static_cast<uint16_t>(q);
  }
  const int up = parent[p];
  parent[q] = static_cast<uint16_t>(up);
  child[up][child[up][kLarger] == p ? kLarger : kSmaller] = static_cast<uint16_t>(q);
  parent[p] = kNoNode;
}

// Writes the full output buffer (or what it holds at the end) through the writer.
uint16_t Compressor::State::EmitBlock() {
  if (outCount > 0 && status == 0) {
    status = writer->Write(out, static_cast<uint16_t>(outCount));
    if (status == 0) result.packedSize += static_cast<uint32_t>(outCount);
  }
  outCount = 0;
  return status;
}

// Appends the `length` (1..32) low bits of `code` to the stream, most significant first.
void Compressor::State::PutCode(int length, uint32_t code) {
  bitBuf = (bitBuf << length) | code;
  bitCount += length;
  while (bitCount >= 8) {
    bitCount -= 8;
    out[outCount++] = static_cast<uint8_t>(bitBuf >> bitCount);
    if (outCount == kBlockSize) EmitBlock();
  }
}

void Compressor::State::EncodeSymbol(int sym) {
  uint64_t bits;
  const int length = SymbolCode(model, sym, bits);
  if (length <= 32) {
    PutCode(length, static_cast<uint32_t>(bits));
  } else if (length <= 64) {
    PutCode(length - 32, static_cast<uint32_t>(bits >> 32));
    PutCode(32, static_cast<uint32_t>(bits));
  } else {
    for (int i = 0; i < length; ++i) {
      PutCode(1, static_cast<uint32_t>(SymbolCodeBit(model, sym, length, i)));
    }
  }
  UpdateModel(model, sym);
}

void Compressor::State::EncodePosition(int p) {
  const int c = p >> 6;
  const int length = kPositionCode.length[c];
  PutCode(length + 6,
          static_cast<uint32_t>((kPositionCode.code[c] >> (8 - length)) << 6 | (p & 63)));
}

void Compressor::State::EncodeEnd() {
  if (bitCount > 0) {
    out[outCount++] = static_cast<uint8_t>(bitBuf << (8 - bitCount));
    bitCount = 0;
    if (outCount == kBlockSize) EmitBlock();
  }
  EmitBlock();
}

// Next source byte, or -1 at the end of the input or on a read failure.
int Compressor::State::NextByte() {
  if (inIndex < inCount) return in[inIndex++];
  if (inEnd) return -1;
  uint16_t got = 0;
  status = reader->Read(in, kBlockSize, got);
  if (status != 0) {
    inEnd = true;
    inCount = inIndex = 0;
    return -1;
  }
  if (got > kBlockSize) got = kBlockSize;
  result.crc = Crc16Update(result.crc, in, got);
  result.bytesRead += got;
  inCount = got;
  inIndex = 0;
  if (got < kBlockSize) inEnd = true;
  if (got == 0) return -1;
  return in[inIndex++];
}

uint16_t Compressor::State::Pack(ByteReader& source, ByteWriter& sink, PackResult& done) {
  reader = &source;
  writer = &sink;
  status = 0;
  result = PackResult{};
  bitBuf = 0;
  bitCount = 0;
  outCount = 0;
  inCount = 0;
  inIndex = 0;
  inEnd = false;
  matchLength = 0;
  matchPosition = 0;
  nearestPrefix = 0;
  InitModel(model);
  InitTree();
  std::memset(window, ' ', kFill);
  std::memset(window + kFill, 0, sizeof window - kFill);

  int oldest = 0;  // s: the string that leaves the window next
  int r = kFill;   // the string being coded
  int len = 0;     // bytes of look-ahead
  for (; len < kLongestMatch; ++len) {
    const int c = NextByte();
    if (c < 0) break;
    window[r + len] = static_cast<uint8_t>(c);
  }
  if (status == 0 && len > 0) {
    for (int i = 1; i <= kLongestMatch; ++i)
      InsertNode(r - i);
    InsertNode(r);
    do {
      if (matchLength > len) matchLength = len;
      if (matchLength < kShortestMatch) {
        matchLength = 1;
        EncodeSymbol(window[r]);
      } else {
        EncodeSymbol(MatchSymbol(matchLength));
        EncodePosition(matchPosition);
      }
      if (status != 0) break;
      const int last = matchLength;
      int i = 0;
      for (; i < last; ++i) {
        const int c = NextByte();
        if (c < 0) break;
        DeleteNode(oldest);
        window[oldest] = static_cast<uint8_t>(c);
        if (oldest < kLongestMatch - 1) window[oldest + kWindowSize] = static_cast<uint8_t>(c);
        oldest = (oldest + 1) & (kWindowSize - 1);
        r = (r + 1) & (kWindowSize - 1);
        if (i + 1 < last) {
          InsertUncodedNode(r);
        } else {
          InsertNode(r);
        }
      }
      if (status != 0) break;
      for (; i < last; ++i) {
        DeleteNode(oldest);
        oldest = (oldest + 1) & (kWindowSize - 1);
        r = (r + 1) & (kWindowSize - 1);
        if (--len <= 0) continue;
        if (i + 1 < last) {
          InsertUncodedNode(r);
        } else {
          InsertNode(r);
        }
      }
    } while (len > 0);
    if (status == 0) EncodeEnd();
  }
  done = result;
  return status;
}

}  // namespace codec
