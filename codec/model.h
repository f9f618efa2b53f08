// The adaptive Huffman model shared by the LZHUF compressor and decompressor, and the fixed
// prefix code of match positions.
//
// Symbols 0..255 are literal bytes, 256..313 are matches of length s - 253 (3..60).  The model
// is a sibling-ordered Huffman tree kept in three arrays: node weights never decrease with the
// node index, children come in pairs (son[i], son[i] + 1), and a node's code bit is the lowest
// bit of its index.  Encoder and decoder stay in step only if both update it identically, so
// every step below is fixed, ties included.
#pragma once

#include <array>
#include <cstdint>

namespace codec {

constexpr int N = 4096;                      // window (ring buffer) size; positions are 12-bit
constexpr int F = 60;                        // longest match
constexpr int THRESHOLD = 2;                 // matches this short are sent as literals
constexpr int N_CHAR = 256 - THRESHOLD + F;  // 314 symbols
constexpr int T = 2 * N_CHAR - 1;            // 627 tree nodes
constexpr int R = T - 1;                     // root node
constexpr uint16_t MAX_FREQ = 0x8000;        // root weight at which the tree is rebuilt

struct Model {
  uint16_t freq[T + 1];       // node weights; freq[T] = 0xFFFF stops upward scans
  uint16_t son[T];            // >= T: leaf of symbol son - T; else children son, son + 1
  uint16_t prnt[T + N_CHAR];  // parent of node i (i < T); prnt[T + s] = leaf node of symbol s
};

// Sets the initial state: 314 leaves of weight 1, paired up in index order.
void InitModel(Model& m);
// Adapts the model after symbol s (0..313) was coded; rebuilds first when the root weight
// has reached MAX_FREQ.
void UpdateModel(Model& m, int s);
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
struct PositionTables {
  std::array<uint8_t, 64> len{};      // P_LEN
  std::array<uint8_t, 64> code{};     // P_CODE
  std::array<uint8_t, 256> dcode{};   // D_CODE
  std::array<uint8_t, 256> dextra{};  // D_EXTRA
};

constexpr PositionTables MakePositionTables() {
  PositionTables t{};
  auto len_of = [](int c) -> uint8_t {
    return c < 1 ? 3 : c < 4 ? 4 : c < 12 ? 5 : c < 24 ? 6 : c < 48 ? 7 : 8;
  };
  unsigned code = 0;
  for (int c = 0; c < 64; ++c) {
    if (c > 0) code = (code + 1) << (len_of(c) - len_of(c - 1));
    t.len[c] = len_of(c);
    t.code[c] = static_cast<uint8_t>(code << (8 - t.len[c]));
    for (int v = t.code[c]; v < t.code[c] + (1 << (8 - t.len[c])); ++v) {
      t.dcode[v] = static_cast<uint8_t>(c);
      t.dextra[v] = static_cast<uint8_t>(t.len[c] - 2);
    }
  }
  return t;
}

inline constexpr PositionTables kPositionTables = MakePositionTables();
// Code length of c (3..8).
inline constexpr const std::array<uint8_t, 64>& P_LEN = kPositionTables.len;
// Code of c, left-aligned in 8 bits.
inline constexpr const std::array<uint8_t, 64>& P_CODE = kPositionTables.code;
// For the next 8 stream bits v: the c whose left-aligned code is a prefix of v ...
inline constexpr const std::array<uint8_t, 256>& D_CODE = kPositionTables.dcode;
// ... and the number of bits still to read after those 8 to complete the low six bits.
inline constexpr const std::array<uint8_t, 256>& D_EXTRA = kPositionTables.dextra;

}  // namespace codec
