// Adaptive Huffman model and the fixed position code.
#include "codec/model.h"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace codec {
namespace {

// The initial model, computed once; InitModel copies it.
constexpr Model MakeInitialModel() {
  Model m{};
  for (int s = 0; s < kSymbolCount; ++s) {
    m.weight[s] = 1;
    m.child[s] = static_cast<uint16_t>(s + kNodeCount);
    m.parent[s + kNodeCount] = static_cast<uint16_t>(s);
  }
  for (int pair = 0, node = kSymbolCount; node <= kRoot; pair += 2, ++node) {
    m.weight[node] = static_cast<uint16_t>(m.weight[pair] + m.weight[pair + 1]);
    m.child[node] = static_cast<uint16_t>(pair);
    m.parent[pair] = m.parent[pair + 1] = static_cast<uint16_t>(node);
  }
  for (int i = kNodeCount; i < kNodeCount + Model::kScanBlock; ++i)
    m.weight[i] = 0xFFFF;
  m.parent[kRoot] = 0;
  return m;
}

constexpr Model kInitialModel = MakeInitialModel();

// Makes `node` the parent of `c` (a pair of nodes, or a leaf's entry kNodeCount + symbol).
void Adopt(Model& m, int c, int node) {
  m.parent[c] = static_cast<uint16_t>(node);
  if (c < kNodeCount) m.parent[c + 1] = static_cast<uint16_t>(node);
}

}  // namespace

void InitModel(Model& m) {
  std::memcpy(&m, &kInitialModel, sizeof m);
}

void RebuildModel(Model& m) {
  // Leaves to indices 0..kSymbolCount-1 in index order, weights halved rounding up.
  int leaves = 0;
  for (int i = 0; i < kNodeCount; ++i) {
    if (m.child[i] >= kNodeCount) {
      m.weight[leaves] = static_cast<uint16_t>((m.weight[i] + 1) / 2);
      m.child[leaves] = m.child[i];
      ++leaves;
    }
  }
  // Inner nodes: pair up in order, each new node placed after every node of equal weight.
  for (int pair = 0, node = kSymbolCount; node < kNodeCount; pair += 2, ++node) {
    const uint16_t sum = static_cast<uint16_t>(m.weight[pair] + m.weight[pair + 1]);
    m.weight[node] = sum;
    int place = node - 1;
    while (sum < m.weight[place])
      --place;
    ++place;
    const size_t moved = static_cast<size_t>(node - place) * sizeof(uint16_t);
    std::memmove(&m.weight[place + 1], &m.weight[place], moved);
    m.weight[place] = sum;
    std::memmove(&m.child[place + 1], &m.child[place], moved);
    m.child[place] = static_cast<uint16_t>(pair);
  }
  // Reconnect parents.
  for (int node = 0; node < kNodeCount; ++node)
    Adopt(m, m.child[node], node);
}

namespace {

// The highest node from `from - 1` on whose weight is `w`, where weight[from - 1] is `w`: since
// the weights never decrease with the index, the node before the first one from `from` on
// that weighs more.  Compares a block of weights at a time (the sentinels end every scan).
inline int LastOfWeight(const Model& m, int from, uint16_t w) {
  static_assert(Model::kScanBlock == 8);
#if defined(__SSE2__)
  const __m128i want = _mm_set1_epi16(static_cast<short>(w));
  for (int i = from;; i += Model::kScanBlock) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&m.weight[i]));
    const auto same = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(block, want)));
    if (same != 0xFFFF) return i + std::countr_one(same) / 2 - 1;
  }
#else
  const uint64_t want = 0x0001000100010001u * w;
  for (int i = from;; i += 4) {
    uint64_t block;
    std::memcpy(&block, &m.weight[i], sizeof block);
    const uint64_t differ = block ^ want;
    if (differ != 0) {
      // The lowest lane that differs, as the host orders the lanes in memory.
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                                 : std::countl_zero(differ);
      return i + bit / 16 - 1;
    }
  }
#endif
}

// The update of UpdateModel from `node` on up, where node is on the path of the symbol and the
// nodes below it have been raised already.
inline void RaiseFrom(Model& m, int node) {
  do {
    const uint16_t raised = static_cast<uint16_t>(m.weight[node] + 1);
    int last = node + 1;
    if (raised > m.weight[last]) {
      // The node above of the same weight, the highest of them, takes its place.
      last = LastOfWeight(m, last + 1, m.weight[node]);
      m.weight[last] = raised;  // weight[node] keeps its value, which equals weight[last]'s old one
      const int mine = m.child[node];
      const int theirs = m.child[last];
      Adopt(m, mine, last);
      m.child[last] = static_cast<uint16_t>(mine);
      Adopt(m, theirs, node);
      m.child[node] = static_cast<uint16_t>(theirs);
      node = last;
    } else {
      m.weight[node] = raised;
    }
    node = m.parent[node];
  } while (node != 0);
}

}  // namespace

void UpdateModel(Model& m, int s) {
  if (m.weight[kRoot] >= kRebuildWeight) RebuildModel(m);
  RaiseFrom(m, m.parent[kNodeCount + s]);
}

void UpdateModelAlong(Model& m, int s, const ModelPath& path) {
  if (m.weight[kRoot] >= kRebuildWeight || path.length > ModelPath::kCapacity) [[unlikely]]
    return UpdateModel(m, s);
  // While no node moves the update goes up the very path the code came down.
  for (int i = path.length - 1; i >= 0; --i) {
    const int node = path.node[i];
    const uint16_t raised = static_cast<uint16_t>(m.weight[node] + 1);
    if (raised > m.weight[node + 1]) return RaiseFrom(m, node);
    m.weight[node] = raised;
  }
}

int CodeAndRebuildModel(Model& m, int s, uint32_t& bits) {
  uint64_t code;
  const int length = SymbolCode(m, s, code);
  bits = static_cast<uint32_t>(code);
  UpdateModel(m, s);
  return length;
}

int CodeAndRaiseFrom(Model& m, int node, uint32_t code, int length, uint32_t& bits) {
  for (int k = node; k != kRoot; k = m.parent[k])
    code |= static_cast<uint32_t>(k & 1) << length++;
  bits = code;
  RaiseFrom(m, node);
  return length;
}

int SymbolCode(const Model& m, int s, uint64_t& bits) {
  uint64_t code = 0;
  int len = 0;
  for (int k = m.parent[kNodeCount + s]; k != kRoot; k = m.parent[k]) {
    if (len < 64) code |= static_cast<uint64_t>(k & 1) << len;
    ++len;
  }
  bits = code;
  return len;
}

int SymbolCodeBit(const Model& m, int s, int length, int index) {
  int k = m.parent[kNodeCount + s];
  for (int up = length - 1 - index; up > 0; --up)
    k = m.parent[k];
  return k & 1;
}

}  // namespace codec
