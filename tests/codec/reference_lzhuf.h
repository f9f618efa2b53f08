// Test-only reference of the LZHUF packer and unpacker.
//
// A slow, literal, array-based rendering of the documented steps (model,
// binary-tree match finder, packing loop, bit output, decoder), written
// independently of the codec library so that the library's streams can be
// compared with it bit for bit. Nothing here is tuned: every step is spelled
// out the way the format describes it, including the 16-bit bit buffer of
// PutCode. Window bytes that no input has reached are zero at the start of
// every input; an empty input gives an empty stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ref {

// Size of the ring window. Positions wrap at this value.
inline constexpr int kN = 4096;
// Longest match, and the number of bytes kept ahead of the current position.
inline constexpr int kF = 60;
// Matches of this length or shorter are sent as literals.
inline constexpr int kThreshold = 2;
// 256 literals plus one symbol for each match length from 3 to 60, which is 58.
inline constexpr int kNChar = 256 - kThreshold + kF;  // 314
// A binary tree with 314 leaves has 313 internal nodes.
inline constexpr int kT = 2 * kNChar - 1;             // 627
inline constexpr int kR = kT - 1;                     // 626
inline constexpr unsigned kMaxFreq = 0x8000;
// One past the last ring index. The link arrays have a slot for it, so code may write the parent
// of a missing child without a test.
inline constexpr int kNil = kN;

// ---------------------------------------------------------------- CRCs

// CRC-16/ARC, bit by bit: reflected polynomial 0xA001, start 0.
inline uint16_t Crc16(const uint8_t* data, size_t count, uint16_t crc = 0) {
  for (size_t n = 0; n < count; ++n) {
    crc ^= data[n];
    for (int b = 0; b < 8; ++b)
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

// CRC-32 register (reflected 0xEDB88320, start 0xFFFFFFFF, no final NOT).
inline uint32_t Crc32Register(const uint8_t* data, size_t count, uint32_t crc = 0xFFFFFFFFu) {
  for (size_t n = 0; n < count; ++n) {
    crc ^= data[n];
    for (int b = 0; b < 8; ++b)
      crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

// ---------------------------------------------------------------- model

struct Model {
  // Kept in rising order, with one extra entry as a sentinel.
  uint16_t freq[kT + 1];
  // A value below kT is the first of two adjacent children; otherwise it is kT plus a leaf's
  // symbol.
  int son[kT];
  // The first kT entries are parents of nodes, the rest map each symbol to its leaf node.
  int prnt[kT + kNChar];

  void Init() {
    for (int s = 0; s < kNChar; ++s) {
      freq[s] = 1;
      son[s] = s + kT;
      prnt[s + kT] = s;
    }
    for (int i = 0, j = kNChar; j <= kR; i += 2, ++j) {
      // Pairs are joined from the front, so the sums come out in rising order. Node 314 joins
      // leaves 0 and 1 with weight 2; the root 626 joins 624 and 625 with weight 314.
      freq[j] = static_cast<uint16_t>(freq[i] + freq[i + 1]);
      son[j] = i;
      prnt[i] = prnt[i + 1] = j;
    }
    freq[kT] = 0xFFFF;
    prnt[kR] = 0;
  }

  void Rebuild() {
    // 1. Leaves to the front, halved rounding up.
    int j = 0;
    // Works in place because j never passes i. The leaves keep their order, and halving keeps them
    // sorted: 1, 2, 3, 5 become 1, 1, 2, 3. Rounding up means no weight reaches zero.
    for (int i = 0; i < kT; ++i) {
      if (son[i] >= kT) {
        freq[j] = static_cast<uint16_t>((freq[i] + 1) / 2);
        son[j] = son[i];
        ++j;
      }
    }
    // 2. Internal nodes, each placed after every node of equal weight.
    for (int i = 0, jj = kNChar; jj < kT; i += 2, ++jj) {
      unsigned f = static_cast<unsigned>(freq[i]) + freq[i + 1];
      freq[jj] = static_cast<uint16_t>(f);
      int k = jj - 1;
      // Needs no lower bound: f is at least freq[i + 1], so the scan stops there at the latest and
      // the pair being joined is never moved.
      while (f < freq[k])
        --k;
      k = k + 1;
      for (int m = jj; m > k; --m) {
        freq[m] = freq[m - 1];
        son[m] = son[m - 1];
      }
      freq[k] = static_cast<uint16_t>(f);
      son[k] = i;
    }
    // 3. Parents.
    for (int i = 0; i < kT; ++i) {
      // Links are rebuilt only now because the insertions above moved nodes. The root is nobody's
      // child, so its parent stays 0.
      int k = son[i];
      if (k >= kT) {
        prnt[k] = i;
      } else {
        prnt[k] = i;
        prnt[k + 1] = i;
      }
    }
  }

  void Update(int s) {
    // Tested before counting, so the root never exceeds 0x8000.
    if (freq[kR] >= kMaxFreq) Rebuild();
    int c = prnt[kT + s];
    do {
      // The raised weight breaks the order only if it exceeds the next node's. The node then
      // trades places with the last one of its old weight: raising the first of 1, 1, 1, 2 gives
      // 1, 1, 2, 2.
      unsigned k = freq[c] + 1u;
      if (k > freq[c + 1]) {
        // Highest index l with freq[l] == freq[c], scanning up from c + 1.
        int l = c + 1;
        while (freq[l + 1] == freq[c])
          ++l;
        // Only the upper slot gets the new weight. The subtree moved down to c had the old weight,
        // which is already there.
        freq[l] = static_cast<uint16_t>(k);
        int i = son[c];
        prnt[i] = l;
        if (i < kT) prnt[i + 1] = l;
        int jn = son[l];
        son[l] = i;
        prnt[jn] = c;
        if (jn < kT) prnt[jn + 1] = c;
        son[c] = jn;
        // The climb goes on from the new place, whose ancestors now contain the symbol.
        c = l;
      } else {
        freq[c] = static_cast<uint16_t>(k);
      }
      // The root's parent 0 ends the loop. The test is at the bottom because a leaf may itself sit
      // at node 0.
      c = prnt[c];
    } while (c != 0);
  }

  // Path bits of symbol s, root bit first.
  std::vector<int> CodeBits(int s) const {
    std::vector<int> up;
    // Sibling pairs start at even indexes, so a node's lowest bit is its branch. At the start
    // symbol 0 climbs 0, 314, 471, 549, 588, 608, 618, 623, 625; read from the top, the parities
    // give 110001100.
    for (int n = prnt[kT + s]; n != kR; n = prnt[n])
      up.push_back(n & 1);
    return std::vector<int>(up.rbegin(), up.rend());
  }
};

// ---------------------------------------------------------------- position code

struct PositionCode {
  uint8_t p_len[64];
  uint8_t p_code[64];
  uint8_t d_code[256];
  uint8_t d_extra[256];

  PositionCode() {
    for (int c = 0; c < 64; ++c) {
      p_len[c] = c == 0 ? 3 : c < 4 ? 4 : c < 12 ? 5 : c < 24 ? 6 : c < 48 ? 7 : 8;
    }
    unsigned code = 0;
    for (int c = 0; c < 64; ++c) {
      // Each code is the previous one plus 1, widened when the length grows. From index 0 to 1: (0
      // + 1) << 1 = 2, or 0010 in four bits.
      if (c > 0) code = (code + 1) << (p_len[c] - p_len[c - 1]);
      p_code[c] = static_cast<uint8_t>(code << (8 - p_len[c]));
    }
    for (int v = 0; v < 256; ++v) {
      for (int c = 0; c < 64; ++c) {
        if ((v >> (8 - p_len[c])) == (p_code[c] >> (8 - p_len[c]))) {
          d_code[v] = static_cast<uint8_t>(c);
          // Low position bits still to read after the first eight: none are in hand for an 8-bit
          // code, five for a 3-bit code.
          d_extra[v] = static_cast<uint8_t>(p_len[c] - 2);
          break;
        }
      }
    }
  }
};

// ---------------------------------------------------------------- packer

struct Packer {
  // The extra 59 bytes repeat the start of the ring, so a 60-byte comparison from any position
  // runs straight on without wrapping.
  uint8_t window[kN + kF - 1];
  int lson[kN + 1];
  int dad[kN + 1];
  // Entries 4097 to 4352 are the tree roots, one per first byte.
  int rson[kN + 257];
  int match_length = 0;
  int match_position = 0;
  // Pending bits sit at the high end; putlen, 0 to 7 between calls, counts them.
  uint16_t putbuf = 0;
  int putlen = 0;
  int longest_code = 0;  // longest symbol code sent, for the tests' own checks
  Model model;
  PositionCode pcode;
  std::vector<uint8_t> out;

  void InitTree() {
    // Only roots and parents need clearing, as InsertNode sets both child links of a node it adds.
    for (int i = kN + 1; i <= kN + 256; ++i)
      rson[i] = kNil;
    for (int i = 0; i <= kN; ++i)
      dad[i] = kNil;
  }

  // Adds the string at r to the tree of its first byte and, on the way down, leaves the best match
  // in match_length and match_position. Each call overwrites the previous result.
  void InsertNode(int r) {
    const uint8_t* key = &window[r];
    int p = kN + 1 + key[0];
    // Starts to the right because a root uses only its right link.
    rson[r] = lson[r] = kNil;
    match_length = 0;
    bool right = true;
    for (;;) {
      if (right) {
        if (rson[p] != kNil) {
          p = rson[p];
        } else {
          rson[p] = r;
          dad[r] = p;
          return;
        }
      } else {
        if (lson[p] != kNil) {
          p = lson[p];
        } else {
          lson[p] = r;
          dad[r] = p;
          return;
        }
      }
      int i = 0;
      while (i < kF && key[i] == window[p + i])
        ++i;
      // Distance back minus one, wrapped: r = 10 and p = 4090 give -4080 + 4096 - 1 = 15.
      int pos = ((r - p) % kN + kN) % kN - 1;
      if (i < kF) {
        // A longer match wins; among equal lengths the nearest one visited does.
        if (i > match_length) {
          match_length = i;
          match_position = pos;
        } else if (i == match_length && pos < match_position) {
          match_position = pos;
        }
        right = key[i] > window[p + i];
        continue;
      }
      // With all 60 bytes equal, the new string takes over the old one's place in the tree. It is
      // as good a match and stays in the window longer.
      match_length = kF;
      match_position = pos;
      dad[r] = dad[p];
      lson[r] = lson[p];
      rson[r] = rson[p];
      dad[lson[p]] = r;
      dad[rson[p]] = r;
      if (rson[dad[p]] == p) {
        rson[dad[p]] = r;
      } else {
        lson[dad[p]] = r;
      }
      // Marks p as out of the tree, so a later DeleteNode on it does nothing.
      dad[p] = kNil;
      return;
    }
  }

  void DeleteNode(int p) {
    // Covers ring positions never inserted and strings already replaced by an equal one.
    if (dad[p] == kNil) return;
    int q;
    if (rson[p] == kNil) {
      q = lson[p];
    } else if (lson[p] == kNil) {
      q = rson[p];
    } else {
      // With two children, the replacement is the largest string of the left subtree, which keeps
      // the search order.
      q = lson[p];
      if (rson[q] != kNil) {
        while (rson[q] != kNil)
          q = rson[q];
        // That string has no right child, so its left subtree moves up into its old place before
        // it takes over p's children.
        rson[dad[q]] = lson[q];
        dad[lson[q]] = dad[q];
        lson[q] = lson[p];
        dad[lson[p]] = q;
      }
      rson[q] = rson[p];
      dad[rson[p]] = q;
    }
    dad[q] = dad[p];
    if (rson[dad[p]] == p) {
      rson[dad[p]] = q;
    } else {
      lson[dad[p]] = q;
    }
    dad[p] = kNil;
  }

  // Takes the code left-aligned in 16 bits and writes whole bytes as they fill.
  void PutCode(int length, uint16_t code) {
    putbuf = static_cast<uint16_t>(putbuf | (code >> putlen));
    putlen += length;
    if (putlen >= 8) {
      out.push_back(static_cast<uint8_t>(putbuf >> 8));
      putlen -= 8;
      if (putlen >= 8) {
        out.push_back(static_cast<uint8_t>(putbuf & 0xFF));
        putlen -= 8;
        // Up to 7 pending bits plus 16 new ones overflow the buffer, so the tail is taken from
        // code again. With 5 pending and 14 new, two bytes go out and code << 11 keeps the last 3
        // bits.
        putbuf = static_cast<uint16_t>(code << (length - putlen));
      } else {
        putbuf = static_cast<uint16_t>(putbuf << 8);
      }
    }
  }

  void EncodeSymbol(int s) {
    std::vector<int> bits = model.CodeBits(s);
    if (static_cast<int>(bits.size()) > longest_code) longest_code = static_cast<int>(bits.size());
    // Codes longer than 16 bits go out in 16-bit pieces, in order.
    for (size_t start = 0; start < bits.size(); start += 16) {
      size_t n = bits.size() - start < 16 ? bits.size() - start : 16;
      uint16_t code = 0;
      for (size_t b = 0; b < n; ++b) {
        if (bits[start + b]) code = static_cast<uint16_t>(code | (0x8000u >> b));
      }
      PutCode(static_cast<int>(n), code);
    }
    // Updates after sending, since the decoder can update only once it knows the symbol.
    model.Update(s);
  }

  void EncodePosition(int p) {
    int c = p >> 6;
    // The upper six bits go out as a prefix code, the lower six as they are. Position 59 becomes
    // 000 then 111011.
    PutCode(pcode.p_len[c], static_cast<uint16_t>(pcode.p_code[c] << 8));
    PutCode(6, static_cast<uint16_t>((p & 63) << 10));
  }

  void EncodeEnd() {
    // The last byte is padded with zero bits.
    if (putlen > 0) out.push_back(static_cast<uint8_t>(putbuf >> 8));
  }

  std::vector<uint8_t> Pack(const std::vector<uint8_t>& in) {
    out.clear();
    longest_code = 0;
    putbuf = 0;
    putlen = 0;
    if (in.empty()) return out;
    size_t pos = 0;
    auto read = [&](uint8_t& c) {
      if (pos >= in.size()) return false;
      c = in[pos++];
      return true;
    };
    model.Init();
    InitTree();
    int s = 0;
    int r = kN - kF;
    for (int i = 0; i < r; ++i)
      window[i] = 0x20;
    for (int i = r; i < kN + kF - 1; ++i)
      window[i] = 0;  // unreached bytes
    int len = 0;
    uint8_t c;
    while (len < kF && read(c))
      window[r + len++] = c;
    // Enters the strings starting in the 60 spaces before r, so the first bytes can already match
    // them. The string at r goes in last because its match is the one the loop uses first.
    for (int i = 1; i <= kF; ++i)
      InsertNode(r - i);
    InsertNode(r);
    do {
      // Bytes beyond the input must not count towards a match.
      if (match_length > len) match_length = len;
      if (match_length <= kThreshold) {
        // A literal also moves on by one byte, so the loops below serve both cases.
        match_length = 1;
        EncodeSymbol(window[r]);
      } else {
        // Length 3 becomes symbol 256, length 60 becomes 313.
        EncodeSymbol(255 - kThreshold + match_length);
        EncodePosition(match_position);
      }
      // Saved because InsertNode changes match_length.
      int last = match_length;
      int i = 0;
      for (; i < last && read(c); ++i) {
        // The old string must leave the tree before its byte is overwritten, as later searches
        // compare window contents. Position s is 60 ahead of r, where the next input byte belongs.
        DeleteNode(s);
        window[s] = c;
        if (s < kF - 1) window[s + kN] = c;
        s = (s + 1) % kN;
        r = (r + 1) % kN;
        InsertNode(r);
      }
      // After the input ends, each step only shortens what is left, and the loop stops once len
      // reaches 0.
      for (; i < last; ++i) {
        DeleteNode(s);
        s = (s + 1) % kN;
        r = (r + 1) % kN;
        if (--len > 0) InsertNode(r);
      }
    } while (len > 0);
    EncodeEnd();
    return out;
  }
};

// ---------------------------------------------------------------- unpacker

struct Unpacked {
  std::vector<uint8_t> bytes;
  std::vector<size_t> blocks;  // sizes handed to the output step, in order
  uint16_t crc = 0;
};

struct Unpacker {
  uint8_t window[kN];
  Model model;
  PositionCode pcode;
  const std::vector<uint8_t>* in = nullptr;
  size_t bitpos = 0;

  int ReadBit() {
    size_t byte = bitpos >> 3;
    int bit = 0;
    // Bits past the end of the stream read as 0, so a short stream still decodes to the requested
    // size.
    if (byte < in->size()) bit = ((*in)[byte] >> (7 - (bitpos & 7))) & 1;
    ++bitpos;
    return bit;
  }

  unsigned ReadBits(int k) {
    unsigned v = 0;
    for (int b = 0; b < k; ++b)
      v = 2 * v + static_cast<unsigned>(ReadBit());
    return v;
  }

  Unpacked Unpack(const std::vector<uint8_t>& stream, uint32_t original_size) {
    Unpacked res;
    std::vector<uint8_t> block;
    auto put_output = [&]() {
      if (block.empty()) return;
      res.crc = Crc16(block.data(), block.size(), res.crc);
      res.bytes.insert(res.bytes.end(), block.begin(), block.end());
      res.blocks.push_back(block.size());
      block.clear();
    };
    in = &stream;
    bitpos = 0;
    model.Init();
    // Signed and 64 bits wide: it holds any 32-bit size and may go below zero when the last match
    // overshoots.
    int64_t remaining = original_size;
    int r = kN - kF;
    for (int i = 0; i < r; ++i)
      window[i] = 0x20;
    for (int i = r; i < kN; ++i)
      window[i] = 0;
    while (remaining > 0) {
      int n = model.son[kR];
      while (n < kT)
        n = model.son[n + ReadBit()];
      int s = n - kT;
      model.Update(s);
      if (s < 256) {
        block.push_back(static_cast<uint8_t>(s));
        window[r] = static_cast<uint8_t>(s);
        r = (r + 1) % kN;
        remaining -= 1;
      } else {
        unsigned v = ReadBits(8);
        const int c = pcode.d_code[v];
        const int extra = pcode.d_extra[v];
        // Position 4095: v = 0xFF gives c = 63 and six extra bits. Six ones make v 0x3FFF, so p =
        // 63 * 64 + 63.
        for (int e = 0; e < extra; ++e)
          v = 2 * v + static_cast<unsigned>(ReadBit());
        int p = c * 64 + static_cast<int>(v % 64);
        int i = ((r - p - 1) % kN + kN) % kN;
        int length = s - 253;
        // Copies byte by byte because the source may include bytes this match has just written.
        // Position 0 repeats the last byte.
        for (int k = 0; k < length; ++k) {
          uint8_t b = window[(i + k) % kN];
          block.push_back(b);
          window[r] = b;
          r = (r + 1) % kN;
        }
        remaining -= length;
      }
      // Checked after whole symbols, so such a block holds 4096 to 4155 bytes.
      if (block.size() >= 4096) put_output();
    }
    put_output();
    return res;
  }
};

}  // namespace ref
