// Inside the codec (not part of its interface): the sizes of the LZHUF format, the adaptive
// Huffman model shared by the compressor and the decompressor, and the fixed prefix code of
// match positions.
//
// Symbols 0..255 are literal bytes, 256..313 are matches of 3..60 bytes.  The model is a
// sibling-ordered Huffman tree kept in three arrays: node weights never decrease with the node
// index, children come in pairs (child, child + 1), and a node's code bit is the lowest bit of
// its index.  Encoder and decoder stay in step only if both update it identically, so every
// step below is fixed, ties included.
#pragma once

#include <array>
#include <cstdint>

namespace codec {

constexpr int kWindowSize = 4096;  // N: the ring of earlier bytes; positions are 12-bit
constexpr int kLongestMatch = 60;  // F: also the look-ahead the compressor keeps
constexpr int kShortestMatch = 3;  // THRESHOLD + 1: shorter matches are sent as literals
constexpr int kFirstMatchSymbol = 256;
// N_CHAR: 256 literals and one symbol per match length.
constexpr int kSymbolCount = kFirstMatchSymbol + kLongestMatch - kShortestMatch + 1;  // 314
constexpr int kNodeCount = 2 * kSymbolCount - 1;  // T: leaves and inner nodes, 627
constexpr int kRoot = kNodeCount - 1;             // R
constexpr uint16_t kRebuildWeight = 0x8000;       // MAX_FREQ: root weight that halves the tree

// Symbol of a match of `length` bytes, and back.
constexpr int MatchSymbol(int length) {
  return kFirstMatchSymbol + length - kShortestMatch;
}
constexpr int MatchLength(int symbol) {
  return symbol - kFirstMatchSymbol + kShortestMatch;
}

struct Model {
  // freq: node weights; weight[kNodeCount] = 0xFFFF stops the upward scans, and the entries
  // after it (0xFFFF too) let a scan compare a block of kScanBlock weights wherever it starts.
  static constexpr int kScanBlock = 8;
  uint16_t weight[kNodeCount + kScanBlock];
  // son: for an inner node its children child and child + 1; for a leaf kNodeCount + symbol.
  uint16_t child[kNodeCount];
  // prnt: parent[i] is the parent of node i; parent[kNodeCount + s] is the leaf of symbol s.
  uint16_t parent[kNodeCount + kSymbolCount];
};

// Sets the initial state: 314 leaves of weight 1, paired up in index order.
void InitModel(Model& m);
// Adapts the model after symbol s (0..313) was coded; rebuilds first when the root weight
// has reached kRebuildWeight.
void UpdateModel(Model& m, int s);
// The nodes of a symbol's code from the root down to its leaf, as the decoder passes them.
struct ModelPath {
  static constexpr int kCapacity = 32;  // codes are 21 bits at most: the root and 21 more
  uint16_t node[kCapacity];
  int length = 0;  // beyond kCapacity: the path is not held

  void Start(int root) {
    node[0] = static_cast<uint16_t>(root);
    length = 1;
  }
  void Add(int n) {
    if (length < kCapacity) node[length] = static_cast<uint16_t>(n);
    ++length;
  }
};
// UpdateModel(m, s) for the symbol whose path from the root is `path`: the weights are raised
// along the path held, without following the parents, until a node moves.
void UpdateModelAlong(Model& m, int s, const ModelPath& path);
// CodeAndUpdateModel when the model is due to be rebuilt first.
int CodeAndRebuildModel(Model& m, int s, uint32_t& bits);
// The rest of CodeAndUpdateModel from `node` on, the node of the path where a node moves:
// `code` holds the `length` bits of the code below it and the weights below are raised.
int CodeAndRaiseFrom(Model& m, int node, uint32_t code, int length, uint32_t& bits);
// The encoder's step for symbol s: returns the length of its current code and sets `bits` to
// the code, right-aligned, as SymbolCode gives it; then adapts the model as UpdateModel does.
// No code is longer than 21 bits: with every weight at least 1 and the sibling order, a node
// k levels above a leaf weighs at least the Fibonacci number F(k + 2), and the root never
// weighs more than kRebuildWeight = 0x8000 < F(24) when a code is read.
inline int CodeAndUpdateModel(Model& m, int s, uint32_t& bits) {
  if (m.weight[kRoot] >= kRebuildWeight) [[unlikely]]
    return CodeAndRebuildModel(m, s, bits);
  // While no node moves, the update walks the path of s's code and only raises weights, so
  // the same walk reads the code.  The root's bit (its index is even) adds a leading 0.
  static_assert((kRoot & 1) == 0);
  uint32_t code = 0;
  int length = 0;
  int node = m.parent[kNodeCount + s];
  do {
    const uint16_t raised = static_cast<uint16_t>(m.weight[node] + 1);
    if (raised > m.weight[node + 1]) [[unlikely]]
      return CodeAndRaiseFrom(m, node, code, length, bits);
    m.weight[node] = raised;
    code |= static_cast<uint32_t>(node & 1) << length++;
    node = m.parent[node];
  } while (node != 0);
  bits = code;
  return length - 1;
}

// Halves the leaf weights (rounding up) and rebuilds the tree; called by UpdateModel.
void RebuildModel(Model& m);

// The current code of symbol s: the path from the root to its leaf, the root's bit first.
// The code is right-aligned in `bits` when it is at most 64 bits long (always in practice:
// the weight bound keeps codes near 24 bits at most); returns the length in bits.
// For longer paths only the last 64 bits stand in `bits`; use SymbolCodeBit for the rest.
int SymbolCode(const Model& m, int s, uint64_t& bits);
// Bit `index` (0 = the root's bit) of the code of symbol s whose length is `length`.
int SymbolCodeBit(const Model& m, int s, int length, int index);

// Fixed prefix code of the upper six bits c of a 12-bit position: the canonical code for the
// lengths 3 (c = 0), 4 (1..3), 5 (4..11), 6 (12..23), 7 (24..47), 8 (48..63) in order of c.
// The lower six bits follow as they are.
struct PositionTables {
  std::array<uint8_t, 64> length{};      // P_LEN: code length of c (3..8)
  std::array<uint8_t, 64> code{};        // P_CODE: code of c, left-aligned in 8 bits
  std::array<uint8_t, 256> upperBits{};  // D_CODE: for the next 8 stream bits, the c coded
  std::array<uint8_t, 256> bitsLeft{};   // D_EXTRA: bits to read after those 8 for the lower six
};

constexpr PositionTables MakePositionTables() {
  PositionTables t{};
  auto length_of = [](int c) -> uint8_t {
    return c < 1 ? 3 : c < 4 ? 4 : c < 12 ? 5 : c < 24 ? 6 : c < 48 ? 7 : 8;
  };
  unsigned code = 0;
  for (int c = 0; c < 64; ++c) {
    if (c > 0) code = (code + 1) << (length_of(c) - length_of(c - 1));
    t.length[c] = length_of(c);
    t.code[c] = static_cast<uint8_t>(code << (8 - t.length[c]));
    for (int v = t.code[c]; v < t.code[c] + (1 << (8 - t.length[c])); ++v) {
      t.upperBits[v] = static_cast<uint8_t>(c);
      t.bitsLeft[v] = static_cast<uint8_t>(t.length[c] - 2);
    }
  }
  return t;
}

inline constexpr PositionTables kPositionCode = MakePositionTables();

}  // namespace codec
