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

// The tree of the strings starting with byte c hangs from node[TreeRoot(c)].child[kLarger].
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

inline int Pick(bool take, int a, int b) {
  return static_cast<int>(Select(take, static_cast<uint64_t>(a), static_cast<uint64_t>(b)));
}

// A node one step down the tree as the search sees it: the node, its first 8 bytes as an
// ordered word, and its two links (smaller in the low half on a little-endian machine).
struct Branch {
  uint64_t node;
  uint64_t word;
  uint64_t kids;
};

// One step down the tree from a node whose first word `y` differs from the key's, `head`:
// when head > y (the key is the larger string) the step goes to `larger`, else to `smaller`.
// Returns head > y as 1 or 0, the side stepped to.
inline uint64_t StepByWord(uint64_t head, uint64_t y, Branch& next, const Branch& smaller,
                           const Branch& larger) {
#if defined(__GNUC__) && defined(__x86_64__)
  // One compare sets the flags for all three moves and the result.
  uint64_t greater = 0;
  next = smaller;
  asm("cmp %[y], %[head]\n\t"
      "cmova %[node], %[nextNode]\n\t"
      "cmova %[word], %[nextWord]\n\t"
      "cmova %[kids], %[nextKids]\n\t"
      "seta %b[greater]"
      : [nextNode] "+r"(next.node), [nextWord] "+r"(next.word), [nextKids] "+r"(next.kids),
        [greater] "+r"(greater)
      : [y] "r"(y), [head] "r"(head), [node] "r"(larger.node), [word] "r"(larger.word),
        [kids] "r"(larger.kids)
      : "cc");
  return greater;
#else
  const bool greater = head > y;
  next = greater ? larger : smaller;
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
  // node[x].child[kSmaller] and node[x].child[kLarger] are the subtrees of x (lson, rson),
  // parent[x] its parent (dad).  Entry kNoNode takes the writes through empty links.
  struct Links {
    uint16_t child[2];
    uint16_t order[2];
  };
  Links node[kWindowSize + 257];
  uint16_t parent[kWindowSize + 257];
  // The strings of each tree in their order, as a ring through the tree's root entry:
  // node[x].order[kSmaller] is the next smaller string of x's tree and node[x].order[kLarger]
  // the next larger one; from the root entry they lead to the largest and to the smallest
  // string.  common[x] is the length of the prefix that x shares with its next larger string
  // (1..59), when there is one.
  uint8_t common[kWindowSize + 257];
  Model model;
  int matchLength;
  int matchPosition;
  // The string of the tree that shares the longest prefix with the string inserted last, the
  // length of that prefix (0: none) and whether the string inserted last is the larger one.
  // The string after it is where the next string's place in its tree is looked for first.
  int nearest;
  int nearestPrefix;
  bool afterNearest;

  // Bit output: `bitCount` (< 8 between calls) pending bits, right-aligned in bitBuf.  The
  // block has room behind it for the word that PutCode stores at its end.
  uint64_t bitBuf;
  int bitCount;
  uint8_t out[kBlockSize + sizeof(uint64_t)];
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
  void InsertString(int r, bool coded);
  int PlaceNearPrevious(int r);
  void ReplaceNode(int p, int r);
  void AttachBetween(int r, int lower, int upper, int lowerPrefix, int upperPrefix);
  void LinkInOrder(int r, int lower, int upper, int lowerPrefix, int upperPrefix);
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
    node[root].child[kLarger] = kNoNode;
    node[root].order[kSmaller] = node[root].order[kLarger] = static_cast<uint16_t>(root);
  }
  for (int i = 0; i <= kWindowSize; ++i)
    parent[i] = kNoNode;
}

// Inserts the string at r.  Only the last string of a token is `coded`: its match is the next
// token's.  A string inside a match being sent needs just its place, which the string before
// usually gives.  This and the steps below it run once a byte: they are inlined into the
// packing loop.
[[gnu::always_inline]] inline void Compressor::State::InsertString(int r, bool coded) {
  if (coded || PlaceNearPrevious(r) < 0) InsertNode(r);
}

// Inserts the string at r into its tree from the root and leaves the longest match found on
// the way (nearest among the equally long ones that the search visits) in matchLength and
// matchPosition.
//
// The step from node to node is free of branches on the data: the way down is selected with
// conditional moves, and the best match is kept with a maximum.  Most comparisons end within
// the first 8 bytes, whose word for the key is loaded once.
void Compressor::State::InsertNode(int r) {
  const uint8_t* key = window + r;
  const uint64_t head = Ordered(Load64(key));
  int p = TreeRoot(key[0]);
  node[r].child[kSmaller] = node[r].child[kLarger] = kNoNode;
  // Best match so far as one number: length * 4096 + (4095 - distance), so that the longer
  // match and, among equally long ones, the nearer one is the larger score.
  // 0 = nothing found yet (every visited node shares at least the key's first byte).
  int best = 0;
  // The common prefixes with the last string passed on either side: boundPrefix[kLarger] with
  // the nearest smaller one (r went to its larger side), boundPrefix[kSmaller] with the
  // nearest larger one.
  int boundPrefix[2] = {0, 0};
  int dir = kLarger;
  // The node to step to, with its word and links loaded: each step loads the words and the
  // links of both children of the node it compares, so that the loads for one level are under
  // way while the level above is compared.
  Branch next;
  next.node = node[p].child[kLarger];
  next.word = Ordered(Load64(window + next.node));  // for an empty link: mirror bytes, unused
  next.kids = Load32(node[next.node].child);
  constexpr bool kLittle = std::endian::native == std::endian::little;
  for (;;) {
    if (next.node == kNoNode) {
      node[p].child[dir] = static_cast<uint16_t>(r);
      parent[r] = static_cast<uint16_t>(p);
      const int lower = dir == kLarger ? p : node[p].order[kSmaller];
      const int upper = dir == kLarger ? node[p].order[kLarger] : p;
      LinkInOrder(r, lower, upper, boundPrefix[kLarger], boundPrefix[kSmaller]);
      matchLength = best >> 12;
      if (best != 0) matchPosition = (kWindowSize - 1) - (best & (kWindowSize - 1));
      // The longest prefix on the way is shared with one of r's neighbours.
      afterNearest = boundPrefix[kLarger] >= boundPrefix[kSmaller];
      nearest = afterNearest ? lower : upper;
      nearestPrefix = matchLength;
      return;
    }
    p = static_cast<int>(next.node);
    const uint64_t y = next.word;
    Branch smaller, larger;
    smaller.node = kLittle ? next.kids & 0xFFFF : next.kids >> 16;
    larger.node = kLittle ? next.kids >> 16 : next.kids & 0xFFFF;
    smaller.word = Ordered(Load64(window + smaller.node));
    larger.word = Ordered(Load64(window + larger.node));
    smaller.kids = Load32(node[smaller.node].child);
    larger.kids = Load32(node[larger.node].child);
    int i;
    if (head != y) [[likely]] {
      i = std::countl_zero(head ^ y) >> 3;
      dir = static_cast<int>(StepByWord(head, y, next, smaller, larger));
    } else {
      bool greater;
      i = CompareFrom(key, window + p, 8, greater);
      if (i == kLongestMatch) break;
      dir = greater;
      next.node = Select(greater, larger.node, smaller.node);
      next.word = Select(greater, larger.word, smaller.word);
      next.kids = Select(greater, larger.kids, smaller.kids);
    }
    boundPrefix[dir] = i;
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
  node[r].child[kSmaller] = node[p].child[kSmaller];
  node[r].child[kLarger] = node[p].child[kLarger];
  parent[node[p].child[kSmaller]] = static_cast<uint16_t>(r);
  parent[node[p].child[kLarger]] = static_cast<uint16_t>(r);
  node[up].child[node[up].child[kLarger] == p ? kLarger : kSmaller] = static_cast<uint16_t>(r);
  parent[p] = kNoNode;
  // Equal strings share the same prefixes with their neighbours.
  const int lower = node[p].order[kSmaller];
  const int upper = node[p].order[kLarger];
  LinkInOrder(r, lower, upper, common[lower], common[p]);
  nearest = p;
  nearestPrefix = kLongestMatch;
}

// Puts r between the neighbours lower and upper in the order ring; lowerPrefix and
// upperPrefix are r's common prefixes with them (either unused at an end of the tree).
[[gnu::always_inline]] inline void Compressor::State::LinkInOrder(int r, int lower, int upper,
                                                                  int lowerPrefix,
                                                                  int upperPrefix) {
  common[lower] = static_cast<uint8_t>(lowerPrefix);
  common[r] = static_cast<uint8_t>(upperPrefix);
  node[r].order[kSmaller] = static_cast<uint16_t>(lower);
  node[r].order[kLarger] = static_cast<uint16_t>(upper);
  node[lower].order[kLarger] = static_cast<uint16_t>(r);
  node[upper].order[kSmaller] = static_cast<uint16_t>(r);
}

// Links r as a leaf into the gap between the neighbouring strings lower < r < upper (either
// may be the root entry at an end of the tree): the gap is lower's empty larger link or, when
// lower has a larger subtree, upper's empty smaller link, just where a search from the root
// ends.
[[gnu::always_inline]] inline void Compressor::State::AttachBetween(int r, int lower, int upper,
                                                                    int lowerPrefix,
                                                                    int upperPrefix) {
  node[r].child[kSmaller] = node[r].child[kLarger] = kNoNode;
  int up = upper;
  int dir = kSmaller;
  if (lower < kWindowSize && node[lower].child[kLarger] == kNoNode) {
    up = lower;
    dir = kLarger;
  }
  node[up].child[dir] = static_cast<uint16_t>(r);
  parent[r] = static_cast<uint16_t>(up);
  LinkInOrder(r, lower, upper, lowerPrefix, upperPrefix);
}

// Places the string at r in its tree from the string before it, without a search from the
// root: the string after the nearest one of the string before shares all but one byte of
// that prefix with r, and lies on the same side of it, so r's neighbours in the order of the
// tree are usually a step or two from it.  A step compares r with the next string only where
// the common prefixes of the neighbours in the order leave it open.  Returns the string that
// r replaced, being equal to it, or kNoNode when r became a leaf; -1 when it could not place r
// within a few steps, leaving the tree as it was.
[[gnu::always_inline]] inline int Compressor::State::PlaceNearPrevious(int r) {
  constexpr int kMaxSteps = 2;
  const int start = (nearest + 1) & (kWindowSize - 1);
  // The shift by one byte holds only where both pairs of strings read the same window bytes:
  // a string at position 0 reads the ring itself, while the one at the last position read the
  // mirror behind it, which holds the bytes of this input only, not the spaces the ring
  // starts with.  A common prefix of one byte leaves start in another tree.
  if (nearestPrefix < 2 || start == 0 || r == 0 || parent[start] == kNoNode) return -1;
  const uint8_t* key = window + r;
  int prefix = nearestPrefix - 1;  // r's common prefix with near, the string passed last
  bool above = afterNearest;       // r is larger than start: the walk goes that way
  if (nearestPrefix == kLongestMatch) {
    // The string before was equal to nearest: only the new last byte can differ.
    prefix = CompareFrom(key, window + start, kLongestMatch - 1, above);
    if (prefix == kLongestMatch) {
      ReplaceNode(start, r);
      return start;
    }
  }
  const int side = above ? kLarger : kSmaller;
  int near = start;
  for (int step = 0; step < kMaxSteps; ++step) {
    const int far = node[near].order[side];
    int farPrefix = 0;
    if (far < kWindowSize) {
      const int between = common[above ? near : far];  // near's and far's common prefix
      // Where r differs from near before near does from far, r lies beyond far too, and
      // differs from it at the same byte.
      bool beyond = prefix < between;
      farPrefix = between;
      if (prefix == between) {
        bool greater;
        farPrefix = CompareFrom(key, window + far, prefix, greater);
        if (farPrefix == kLongestMatch) {
          ReplaceNode(far, r);
          return far;
        }
        beyond = greater == above;
        if (beyond) prefix = farPrefix;
      }
      if (beyond) {
        near = far;
        continue;
      }
    }
    // r lies between near and far; far is the root entry when r is the last on that side.
    if (above) {
      AttachBetween(r, near, far, prefix, farPrefix);
    } else {
      AttachBetween(r, far, near, farPrefix, prefix);
    }
    afterNearest = prefix >= farPrefix ? above : !above;
    nearest = prefix >= farPrefix ? near : far;
    nearestPrefix = std::max(prefix, farPrefix);
    return kNoNode;
  }
  return -1;
}

[[gnu::always_inline]] inline void Compressor::State::DeleteNode(int p) {
  if (parent[p] == kNoNode) return;
  const int lower = node[p].order[kSmaller];
  const int upper = node[p].order[kLarger];
  common[lower] = std::min(common[lower], common[p]);
  node[lower].order[kLarger] = static_cast<uint16_t>(upper);
  node[upper].order[kSmaller] = static_cast<uint16_t>(lower);
  // The string that takes p's place: its only subtree (or none) or, with two subtrees, the
  // largest string of the smaller one, which is p's next smaller string.  The moves go without
  // branches, which no predictor guesses here: the writes a case does not make go to the
  // spare entry kNoNode.
  const int smaller = node[p].child[kSmaller];
  const int larger = node[p].child[kLarger];
  const bool noLarger = larger == kNoNode;
  const bool two = !noLarger && smaller != kNoNode;
  const int q = Pick(two, lower, Pick(noLarger, smaller, larger));
  // Deeper than p's smaller child, q hands its place to its own smaller subtree and takes over
  // p's smaller one.
  const bool deeper = two && q != smaller;
  const int qUp = parent[q];
  const int qSmaller = node[q].child[kSmaller];
  node[Pick(deeper, qUp, kNoNode)].child[kLarger] = static_cast<uint16_t>(qSmaller);
  parent[Pick(deeper, qSmaller, kNoNode)] = static_cast<uint16_t>(qUp);
  node[Pick(deeper, q, kNoNode)].child[kSmaller] = static_cast<uint16_t>(smaller);
  parent[Pick(deeper, smaller, kNoNode)] = static_cast<uint16_t>(q);
  node[Pick(two, q, kNoNode)].child[kLarger] = static_cast<uint16_t>(larger);
  parent[Pick(two, larger, kNoNode)] = static_cast<uint16_t>(q);
  const int up = parent[p];
  parent[q] = static_cast<uint16_t>(up);
  node[up].child[node[up].child[kLarger] == p ? kLarger : kSmaller] = static_cast<uint16_t>(q);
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
  // The pending bits, left-aligned in one big-endian word, go out in one store: its whole bytes
  // are done, the rest is stored again by the next call.
  uint64_t word = bitBuf << (64 - bitCount);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  std::memcpy(out + outCount, &word, sizeof word);
  outCount += bitCount >> 3;
  bitCount &= 7;
  if (outCount >= kBlockSize) [[unlikely]] {
    // The bytes past the full block start the next one.
    const int over = outCount - kBlockSize;
    outCount = kBlockSize;
    EmitBlock();
    std::memcpy(out, out + kBlockSize, static_cast<size_t>(over));
    outCount = over;
  }
}

void Compressor::State::EncodeSymbol(int sym) {
  uint32_t bits;
  const int length = CodeAndUpdateModel(model, sym, bits);
  PutCode(length, bits);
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
        InsertString(r, i + 1 == last);
      }
      if (status != 0) break;
      for (; i < last; ++i) {
        DeleteNode(oldest);
        oldest = (oldest + 1) & (kWindowSize - 1);
        r = (r + 1) & (kWindowSize - 1);
        if (--len <= 0) continue;
        InsertString(r, i + 1 == last);
      }
    } while (len > 0);
    if (status == 0) EncodeEnd();
  }
  done = result;
  return status;
}

}  // namespace codec
