// Checksums, the adaptive Huffman model and the position code.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codec/codec.h"
#include "codec/model.h"
#include "tests/codec/stream_builder.h"
#include "tests/codec/test_data.h"

namespace {

using codec::kNodeCount;
using codec::kRoot;
using codec::kSymbolCount;
using codec::Model;

// The code as a string of 0 and 1, first bit sent first. It asks for each bit by index instead of
// using the 64-bit value, so it also works for codes longer than 64 bits.
std::string CodeString(const Model& m, int s) {
  uint64_t bits;
  const int length = codec::SymbolCode(m, s, bits);
  std::string out;
  for (int i = 0; i < length; ++i)
    out += static_cast<char>('0' + codec::SymbolCodeBit(m, s, length, i));
  return out;
}

// Sibling order, sums, links, and that every symbol's code leads from the root to its leaf.
void ExpectConsistent(const Model& m) {
  // One slot past the last node holds a stop value greater than any node's weight, since the root,
  // the heaviest, reaches 0x8000 at most.
  ASSERT_EQ(m.weight[kNodeCount], 0xFFFF);
  ASSERT_EQ(m.parent[kRoot], 0);
  for (int i = 0; i + 1 < kNodeCount; ++i)
    ASSERT_LE(m.weight[i], m.weight[i + 1]) << "node " << i;
  int leaves = 0;
  for (int i = 0; i < kNodeCount; ++i) {
    // A child value of kNodeCount or more marks a leaf for symbol k - kNodeCount, and parent[] is
    // indexed by that same number. A smaller value is the first of two neighbouring children, k
    // and k + 1, which is why one link per node is enough.
    const int k = m.child[i];
    if (k >= kNodeCount) {
      ++leaves;
      ASSERT_EQ(m.parent[k], i);
    } else {
      ASSERT_EQ(m.parent[k], i);
      ASSERT_EQ(m.parent[k + 1], i);
      ASSERT_EQ(m.weight[i], m.weight[k] + m.weight[k + 1]) << "node " << i;
    }
  }
  ASSERT_EQ(leaves, kSymbolCount);
  for (int s = 0; s < kSymbolCount; ++s) {
    const std::string code = CodeString(m, s);
    // n is the first node of a sibling pair, and the bit picks the first or the second before
    // child[] leads one level down. Reaching a leaf too early fails the bound check; stopping too
    // early fails the comparison after the loop.
    int n = m.child[kRoot];
    for (char bit : code) {
      ASSERT_LT(n, kNodeCount);
      n = m.child[n + (bit - '0')];
    }
    ASSERT_EQ(n, kNodeCount + s) << "symbol " << s;
    uint64_t bits;
    const int length = codec::SymbolCode(m, s, bits);
    // The value is right-aligned, with the first bit sent at bit length - 1. Longer codes do not
    // fit in it and are checked only by the walk above.
    if (length <= 64) {
      for (int i = 0; i < length; ++i) {
        ASSERT_EQ(static_cast<int>(bits >> (length - 1 - i) & 1), code[i] - '0');
      }
    }
  }
}

TEST(Checksums, CheckValuesAndContinuation) {
  const std::string check = "123456789";
  const auto* p = reinterpret_cast<const uint8_t*>(check.data());
  EXPECT_EQ(codec::Crc16Update(0, p, check.size()), 0xBB3D);
  // The register comes back without the final complement, which is what lets the next call
  // continue from it.
  EXPECT_EQ(codec::Crc32Update(codec::kCrc32Init, p, check.size()), 0x340BC6D9u);  // ~0xCBF43926
  EXPECT_EQ(codec::Crc16Update(0x1234, p, 0), 0x1234);

  // Any split of the input gives the same value as one call (the word path and the byte path).
  const codec_test::Bytes data = codec_test::RandomBytes(1000, 5);
  const uint16_t whole16 = codec::Crc16Update(0, data.data(), data.size());
  const uint32_t whole32 = codec::Crc32Update(codec::kCrc32Init, data.data(), data.size());
  // The splits lie around 8 bytes and close to both ends; 999 leaves a single byte for the second
  // call.
  for (size_t split : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{500}, size_t{999}}) {
    uint16_t c16 = codec::Crc16Update(0, data.data(), split);
    c16 = codec::Crc16Update(c16, data.data() + split, data.size() - split);
    uint32_t c32 = codec::Crc32Update(codec::kCrc32Init, data.data(), split);
    c32 = codec::Crc32Update(c32, data.data() + split, data.size() - split);
    EXPECT_EQ(c16, whole16) << split;
    EXPECT_EQ(c32, whole32) << split;
  }
  uint16_t bytewise = 0;
  for (uint8_t b : data)
    bytewise = codec::Crc16Update(bytewise, &b, 1);
  EXPECT_EQ(bytewise, whole16);
}

TEST(Model, InitialCodes) {
  Model m;
  codec::InitModel(m);
  ExpectConsistent(m);
  int eight = 0, nine = 0;
  for (int s = 0; s < kSymbolCount; ++s) {
    const size_t length = CodeString(m, s).size();
    eight += length == 8;
    nine += length == 9;
  }
  // 198 codes of 8 bits and 116 of 9 bits fill the code space exactly: 198/256 + 116/512 = 1. The
  // quoted codes fit this: symbol 313 has the last 8-bit code, 197, and symbol 0 the first 9-bit
  // one, 2 * 198 = 396, so symbol 65 has 396 + 65 = 461.
  EXPECT_EQ(eight, 198);
  EXPECT_EQ(nine, 116);
  EXPECT_EQ(CodeString(m, 0), "110001100");
  EXPECT_EQ(CodeString(m, 65), "111001101");
  EXPECT_EQ(CodeString(m, 256), "10001100");
  EXPECT_EQ(CodeString(m, 313), "11000101");
}

TEST(Model, PositionCodeTables) {
  const int lengths[64] = {3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
                           6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
                           7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
  for (int c = 0; c < 64; ++c)
    EXPECT_EQ(codec::kPositionCode.length[c], lengths[c]) << c;
  // Codes are stored left-aligned in a byte: code 1 has length 4, so 0x20 stands for the bits
  // 0010.
  const std::pair<int, int> quoted[] = {{0, 0x00},  {1, 0x20},  {4, 0x50}, {12, 0x90},
                                        {24, 0xC0}, {48, 0xF0}, {63, 0xFF}};
  for (auto [c, code] : quoted)
    EXPECT_EQ(codec::kPositionCode.code[c], code) << c;
  // Position 0 is 000 + 000000; position 4095 is 11111111 + 111111.
  EXPECT_EQ(codec::kPositionCode.length[0], 3);
  EXPECT_EQ(codec::kPositionCode.length[63], 8);

  // v plays the next eight bits of a stream. A position is its code plus 6 low bits, len + 6 in
  // all, so len - 2 remain after those eight. For v = 0x20 the code takes 4 bits, 4 low bits are
  // already there and 2 are still to be read.
  for (int v = 0; v < 256; ++v) {
    const int c = codec::kPositionCode.upperBits[v];
    const int len = codec::kPositionCode.length[c];
    EXPECT_EQ(v >> (8 - len), codec::kPositionCode.code[c] >> (8 - len)) << v;
    EXPECT_EQ(codec::kPositionCode.bitsLeft[v], len - 2) << v;
  }
  for (int v = 0; v < 0x20; ++v) {
    EXPECT_EQ(codec::kPositionCode.upperBits[v], 0);
    EXPECT_EQ(codec::kPositionCode.bitsLeft[v], 1);
  }
  EXPECT_EQ(codec::kPositionCode.upperBits[0xFF], 63);
  EXPECT_EQ(codec::kPositionCode.bitsLeft[0xFF], 6);
}

TEST(Model, RebuildsAtThe32455thUpdate) {
  Model m;
  codec::InitModel(m);
  // Every symbol starts with weight 1, so the root starts at 314 and reaches 314 + 32454 = 32768
  // here.
  for (int i = 0; i < 32454; ++i)
    codec::UpdateModel(m, 'a');
  EXPECT_EQ(m.weight[kRoot], 0x8000);
  EXPECT_EQ(m.weight[m.parent[kNodeCount + 'a']],
            32455);  // no rebuild yet: the leaf holds every count
  // The rebuild happens before this update is counted: 32455 is halved to 16228, then raised to
  // 16229. The other 313 symbols keep weight 1, as (1 + 1) / 2 is 1, which gives the root 16542.
  codec::UpdateModel(m, 'a');
  // Halved (rounding up) and then counted once more.
  EXPECT_EQ(m.weight[m.parent[kNodeCount + 'a']], (32455 + 1) / 2 + 1);
  EXPECT_EQ(m.weight[kRoot], (32455 + 1) / 2 + 1 + 313);
  ExpectConsistent(m);
}

TEST(Model, StaysConsistentThroughUpdatesAndRebuilds) {
  Model m;
  codec::InitModel(m);
  codec_test::Lcg g(11);
  for (int i = 0; i < 200000; ++i) {
    // Skewed: a few symbols often, all of them sometimes.
    const int s =
        g.Below(4) == 0 ? static_cast<int>(g.Below(kSymbolCount)) : static_cast<int>(g.Below(12));
    codec::UpdateModel(m, s);
    // The full check walks the code of every symbol, so it runs only at every 20011th step and
    // once more at the end.
    if (i % 20011 == 0) ExpectConsistent(m);
  }
  ExpectConsistent(m);
}

// The encoder's fused step reads the same codes and leaves the same model as SymbolCode and
// UpdateModel one after the other, through nodes moving and rebuilds.
TEST(Model, CodeAndUpdateMatchesCodeThenUpdate) {
  Model fused, plain;
  codec::InitModel(fused);
  codec::InitModel(plain);
  codec_test::Lcg g(7);
  for (int i = 0; i < 100000; ++i) {
    const int s =
        g.Below(8) == 0 ? static_cast<int>(g.Below(kSymbolCount)) : static_cast<int>(g.Below(20));
    uint64_t expected;
    // The code has to be read before the update, which may move the symbol's leaf and change its
    // code.
    const int length = codec::SymbolCode(plain, s, expected);
    codec::UpdateModel(plain, s);
    uint32_t bits;
    ASSERT_EQ(codec::CodeAndUpdateModel(fused, s, bits), length) << i;
    ASSERT_EQ(bits, expected) << i;
  }
  // This compares the raw bytes, so every byte of a Model must be set the same way on both paths,
  // work fields and padding included.
  EXPECT_EQ(std::memcmp(&fused, &plain, sizeof fused), 0);
}

// Weights growing like the Fibonacci numbers drive the rarest symbols below 16 levels.
TEST(Model, CodesLongerThan16Bits) {
  codec_test::StreamBuilder b;
  codec_test::Bytes expected;
  // The counts add up to 88 * 314 = 27632. With the starting 314 and the 256 literals sent later
  // the root stays below 0x8000, so no rebuild flattens the weights. The 305 symbols not used here
  // weigh 305 together, about as much as 'A' with 315, so they sit at the bottom of the chain and
  // add their own levels to it.
  const int fib[] = {1, 1, 2, 3, 5, 8, 13, 21, 34};
  for (int i = 0; i < 9; ++i) {
    for (int n = 0; n < fib[i] * 314; ++n) {
      b.Literal(static_cast<uint8_t>('A' + i));
      expected.push_back(static_cast<uint8_t>('A' + i));
    }
  }
  uint64_t bits;
  int longest = 0;
  for (int s = 0; s < kSymbolCount; ++s)
    longest = std::max(longest, codec::SymbolCode(b.model(), s, bits));
  EXPECT_GT(longest, 16);
  ExpectConsistent(b.model());
  // Send every literal once at its long code, then check the decoder follows bit by bit.
  for (int s = 0; s < 256; ++s) {
    // Each literal also changes the builder's model, so the long codes measured above may shift
    // while sending; longestCode() then confirms that one of more than 16 bits really went into
    // the stream.
    b.Literal(static_cast<uint8_t>(s));
    expected.push_back(static_cast<uint8_t>(s));
  }
  EXPECT_GT(b.longestCode(), 16);
  const auto u = codec_test::Unpack(b.Finish(), static_cast<uint32_t>(expected.size()));
  EXPECT_EQ(u.status, 0);
  EXPECT_EQ(u.bytes, expected);
}

}  // namespace
