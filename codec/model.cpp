// Adaptive Huffman model and the fixed position code.
#include "codec/model.h"

#include <cstring>

namespace codec {
namespace {

// The initial model, computed once; InitModel copies it.
constexpr Model MakeInitialModel() {
  Model m{};
  for (int s = 0; s < N_CHAR; ++s) {
    m.freq[s] = 1;
    m.son[s] = static_cast<uint16_t>(s + T);
    m.prnt[s + T] = static_cast<uint16_t>(s);
  }
  for (int i = 0, j = N_CHAR; j <= R; i += 2, ++j) {
    m.freq[j] = static_cast<uint16_t>(m.freq[i] + m.freq[i + 1]);
    m.son[j] = static_cast<uint16_t>(i);
    m.prnt[i] = m.prnt[i + 1] = static_cast<uint16_t>(j);
  }
  m.freq[T] = 0xFFFF;
  m.prnt[R] = 0;
  return m;
}

constexpr Model kInitialModel = MakeInitialModel();

}  // namespace

void InitModel(Model& m) {
  std::memcpy(&m, &kInitialModel, sizeof m);
}

void RebuildModel(Model& m) {
  // Leaves to indices 0..N_CHAR-1 in index order, weights halved rounding up.
  int j = 0;
  for (int i = 0; i < T; ++i) {
    if (m.son[i] >= T) {
      m.freq[j] = static_cast<uint16_t>((m.freq[i] + 1) / 2);
      m.son[j] = m.son[i];
      ++j;
    }
  }
  // Internal nodes: pair up in order, each new node placed after every node of equal weight.
  for (int i = 0, n = N_CHAR; n < T; i += 2, ++n) {
    const uint16_t f = static_cast<uint16_t>(m.freq[i] + m.freq[i + 1]);
    m.freq[n] = f;
    int k = n - 1;
    while (f < m.freq[k])
      --k;
    ++k;
    const size_t moved = static_cast<size_t>(n - k) * sizeof(uint16_t);
    std::memmove(&m.freq[k + 1], &m.freq[k], moved);
    m.freq[k] = f;
    std::memmove(&m.son[k + 1], &m.son[k], moved);
    m.son[k] = static_cast<uint16_t>(i);
  }
  // Reconnect parents.
  for (int i = 0; i < T; ++i) {
    const int k = m.son[i];
    if (k >= T) {
      m.prnt[k] = static_cast<uint16_t>(i);
    } else {
      m.prnt[k] = m.prnt[k + 1] = static_cast<uint16_t>(i);
    }
  }
}

void UpdateModel(Model& m, int s) {
  if (m.freq[R] >= MAX_FREQ) RebuildModel(m);
  int c = m.prnt[T + s];
  do {
    const uint16_t k = static_cast<uint16_t>(m.freq[c] + 1);
    int l = c + 1;
    if (k > m.freq[l]) {
      // Find the highest node of the same weight (the sentinel ends the scan) and exchange.
      while (k > m.freq[++l]) {
      }
      --l;
      m.freq[l] = k;  // freq[c] keeps its value, which equals freq[l]'s old one
      const int i = m.son[c];
      m.prnt[i] = static_cast<uint16_t>(l);
      if (i < T) m.prnt[i + 1] = static_cast<uint16_t>(l);
      const int j = m.son[l];
      m.son[l] = static_cast<uint16_t>(i);
      m.prnt[j] = static_cast<uint16_t>(c);
      if (j < T) m.prnt[j + 1] = static_cast<uint16_t>(c);
      m.son[c] = static_cast<uint16_t>(j);
      c = l;
    } else {
      m.freq[c] = k;
    }
    c = m.prnt[c];
  } while (c != 0);
}

int SymbolCode(const Model& m, int s, uint64_t& bits) {
  uint64_t code = 0;
  int len = 0;
  for (int k = m.prnt[T + s]; k != R; k = m.prnt[k]) {
    if (len < 64) code |= static_cast<uint64_t>(k & 1) << len;
    ++len;
  }
  bits = code;
  return len;
}

int SymbolCodeBit(const Model& m, int s, int length, int index) {
  int k = m.prnt[T + s];
  for (int up = length - 1 - index; up > 0; --up)
    k = m.prnt[k];
  return k & 1;
}

}  // namespace codec
