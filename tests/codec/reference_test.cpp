// The codec against the literal reference in reference_lzhuf.h: the packed streams must be
// identical bit for bit, and both decoders must rebuild the same bytes in the same blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "tests/codec/reference_lzhuf.h"
#include "tests/codec/test_data.h"

namespace {

using codec_test::Bytes;

// True when the n bytes at pat stand somewhere in [begin, end).
bool Occurs(const uint8_t* begin, const uint8_t* end, const uint8_t* pat, size_t n) {
  for (const uint8_t* p = begin; p + n <= end; ++p) {
    p = static_cast<const uint8_t*>(std::memchr(p, pat[0], static_cast<size_t>(end - p)));
    if (p == nullptr || p + n > end) return false;
    if (std::memcmp(p, pat, n) == 0) return true;
  }
  return false;
}

// An input that drives the adaptive tree into codes longer than 16 bits. Eight match lengths
// are coded with counts that grow like the Fibonacci numbers (each a little more than the sum
// of all lighter weights but one), so the tree becomes a chain eight levels deep above the
// ~300 symbols that are hardly used; every unused byte value then goes out as a literal at
// the bottom of the chain. Each match is a copy of earlier bytes, chosen so that it cannot run
// on into the next copy: the encoder's parse is exactly the planned one.
Bytes Skewed(uint64_t seed) {
  const int counts[] = {450, 450, 950, 1400, 2350, 3750, 6100, 9850};  // < one rebuild
  codec_test::Lcg g(seed);
  Bytes out;
  for (int i = 0; i < 30; ++i)
    out.push_back(static_cast<uint8_t>(g.Below(128)));
  size_t prev = 0;
  for (size_t k = 0; k < std::size(counts); ++k) {
    const size_t len = 3 + std::size(counts) - 1 - k;
    for (int t = 0; t < counts[k]; ++t) {
      for (;;) {
        const size_t span = std::min<size_t>(out.size() - len - 1, 4000);
        const size_t from = out.size() - len - 1 - g.Below(static_cast<uint32_t>(span));
        if (prev > 0) {
          uint8_t pat[ref::kF + 1];
          std::memcpy(pat, &out[out.size() - prev], prev);
          pat[prev] = out[from];
          const uint8_t* window = out.data() + (out.size() > 4100 ? out.size() - 4100 : 0);
          if (Occurs(window, out.data() + out.size(), pat, prev + 1)) continue;
        }
        for (size_t j = 0; j < len; ++j)
          out.push_back(out[from + j]);
        break;
      }
      prev = len;
    }
  }
  for (int v = 128; v < 256; ++v)
    out.push_back(static_cast<uint8_t>(v));
  return out;
}

struct Case {
  std::string name;
  Bytes input;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  auto add = [&](std::string name, Bytes b) { cases.push_back({std::move(name), std::move(b)}); };
  add("empty", {});
  // Short inputs, where the unreached window bytes and the mirror take part in the matches.
  for (size_t n : {1, 2, 3, 4, 7, 30, 59, 60, 61, 64, 100, 119, 120, 121, 150}) {
    add("spaces" + std::to_string(n), Bytes(n, ' '));
    add("zeros" + std::to_string(n), Bytes(n, 0));
    add("random" + std::to_string(n), codec_test::RandomBytes(n, n));
    add("text" + std::to_string(n), codec_test::GeneratedText(n, n));
    Bytes mixed(n, 0);
    for (size_t i = 0; i < n; ++i)
      mixed[i] = static_cast<uint8_t>("\0 \0a  "[i % 6]);
    add("mixed" + std::to_string(n), mixed);
  }
  // Two equally long matches whose order in the tree is decided by the byte after the input's
  // end, a window byte no input has reached: any value but 0 there takes the nearer match.
  // In 11 bytes that byte lies in the ring; when the input is 60 bytes long, in the mirror.
  const Bytes tie = {'x', 'y', 'z', 1, 'x', 'y', 'z', 2, 'x', 'y', 'z'};
  add("tie11", tie);
  Bytes tie60;
  for (int i = 0; i < 49; ++i)
    tie60.push_back(static_cast<uint8_t>(0x80 + i));
  tie60.insert(tie60.end(), tie.begin(), tie.end());
  add("tie60", tie60);
  for (size_t n : {4035, 4036, 4095, 4096, 4097, 4155, 4156, 8191, 8192, 8193}) {
    add("text" + std::to_string(n), codec_test::GeneratedText(n, 7 + n));
    add("runs" + std::to_string(n), codec_test::Runs(n, 3 + n));
  }
  add("random5000", codec_test::RandomBytes(5000, 5));
  add("text30000", codec_test::GeneratedText(30000, 30));
  add("runs30000", codec_test::Runs(30000, 31));
  add("zeros70000", Bytes(70000, 0));
  // More than 32454 symbols: the model is rebuilt (once for 40000, twice for 70000).
  add("random40000", codec_test::RandomBytes(40000, 40));
  add("random70000", codec_test::RandomBytes(70000, 70));
  add("skewed", Skewed(1));
  return cases;
}

Bytes Concat(const Bytes& a, const Bytes& b) {
  Bytes c = a;
  c.insert(c.end(), b.begin(), b.end());
  return c;
}

// `pattern` repeated to n bytes.
Bytes Repeated(const Bytes& pattern, size_t n) {
  Bytes b;
  while (b.size() < n)
    b.insert(b.end(), pattern.begin(), pattern.end());
  b.resize(n);
  return b;
}

// Random bytes over the first `letters` letters of the alphabet: the fewer letters, the longer
// the common prefixes of the strings in the match finder's trees.
Bytes FewLetters(size_t n, uint8_t letters, uint64_t seed) {
  Bytes b = codec_test::RandomBytes(n, seed);
  for (uint8_t& c : b)
    c = static_cast<uint8_t>('a' + c % letters);
  return b;
}

// Bytes changed every `gap` bytes, so that the matches into a repeat break off at many lengths.
Bytes WithChanges(Bytes b, size_t gap, uint64_t seed) {
  codec_test::Lcg g(seed);
  for (size_t i = gap; i < b.size(); i += gap)
    b[i] = static_cast<uint8_t>(b[i] + 1 + g.Below(255));
  return b;
}

// `block` again and again, each copy followed by one random byte: every copy is a match of
// exactly block.size() bytes (at most 60 are coded at once).
Bytes CopiesApart(const Bytes& block, int copies, uint64_t seed) {
  codec_test::Lcg g(seed);
  Bytes b;
  for (int k = 0; k < copies; ++k) {
    b.insert(b.end(), block.begin(), block.end());
    b.push_back(static_cast<uint8_t>(g.Next()));
  }
  return b;
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Real source code: this codec's own sources and tests, concatenated in name order.
Bytes CodecSources() {
  std::vector<std::filesystem::path> files;
  for (const char* dir : {"codec", "tests/codec"}) {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(QUIB_SOURCE_DIR) / dir)) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  Bytes all;
  for (const auto& file : files) {
    const Bytes b = ReadFile(file);
    all.insert(all.end(), b.begin(), b.end());
  }
  return all;
}

// Inputs on which the match finder's trees grow deep and its string compares run long: runs,
// periodic repeats, long exact copies, repeats at the window's reach, halves that repeat.
std::vector<Case> MatchFinderCases() {
  std::vector<Case> cases;
  auto add = [&](std::string name, Bytes b) { cases.push_back({std::move(name), std::move(b)}); };
  add("run of 100000 'a'", Bytes(100000, 'a'));
  add("20000 spaces, 20000 zeros", Concat(Bytes(20000, ' '), Bytes(20000, 0)));
  Bytes runs;
  for (uint8_t v : {0x00, 0x01, 0x20, 0x7F, 0x80, 0xFF})
    runs.insert(runs.end(), 5000, v);
  add("runs of 5000", runs);
  for (size_t period = 1; period <= 70; ++period) {
    const std::string name = "period " + std::to_string(period);
    add(name, Repeated(codec_test::RandomBytes(period, period), 1500));
    add(name + " changed",
        WithChanges(Repeated(FewLetters(period, 2, period), 3000), 97 + period, period));
  }
  for (uint8_t letters : {2, 3, 4}) {
    add(std::to_string(letters) + " letters", FewLetters(30000, letters, letters));
  }
  for (size_t length : {7, 8, 9, 15, 16, 17, 58, 59, 60, 61, 62, 64, 120}) {
    add("copies of " + std::to_string(length),
        CopiesApart(codec_test::RandomBytes(length, length), 40, length));
  }
  for (size_t distance : {4034, 4035, 4036, 4037, 4094, 4095, 4096, 4097, 4098}) {
    add("repeat at " + std::to_string(distance),
        Repeated(codec_test::GeneratedText(distance, distance), 3 * distance + 100));
  }
  for (size_t half : {2000, 4035, 4036, 4096}) {
    const Bytes h = codec_test::RandomBytes(half, half);
    add("random halves " + std::to_string(half), Concat(h, h));
  }
  const Bytes text = codec_test::GeneratedText(20000, 20);
  add("text halves 20000", Concat(text, text));
  // Runs of one byte parted by a short string that repeats, too short to fill the window: the
  // strings near the ring's end read the mirror behind it, which holds zeros past the input,
  // while the strings at its start read the spaces the ring starts with.  A string placed in
  // the tree from where the string before it went must not take the one for the other.
  const Bytes parting{0x00, 0x51, 0xDB, 0x00, 0x04};
  add("runs parted by a repeated string",
      Concat(Concat(Concat(Bytes{0x08, 0x0E, 0x07, 0x02, 0x03}, Bytes(19, 0xDB)),
                    Concat(parting, Bytes(16, 0xDB))),
             Concat(parting, Bytes(25, 0xDB))));
  // The same shape at other lengths: a run that ends the input, reaching over the ring's end,
  // and earlier copies of it followed by a zero.
  for (size_t n : {62, 66, 75, 90, 105, 118}) {
    for (size_t copy : {12, 16, 20, 30}) {
      const size_t tail = n - 50;  // the last run: the string at the ring's last position in it
      Bytes b{0x08, 0x0E, 0x07};
      while (b.size() + copy + 2 + tail <= n) {
        b.insert(b.end(), copy, 0xDB);
        b.insert(b.end(), {0x00, 0x51});
      }
      b.resize(n - tail, 0x04);
      b.insert(b.end(), tail, 0xDB);
      add(std::to_string(n) + " bytes ending in a run, copies of " + std::to_string(copy),
          std::move(b));
    }
  }
  return cases;
}

// Packs each input with one reused compressor and with the reference: the streams must be
// identical, and both decoders must rebuild the input in the same blocks.
class ReferenceCheck {
 public:
  void Check(const Case& c) {
    SCOPED_TRACE(c.name);
    // The file before leaves its bytes in the reused window.
    ASSERT_EQ(codec_test::Pack(*compressor_, codec_test::RandomBytes(4200, c.input.size())).status,
              0);
    const Bytes expected = packer_->Pack(c.input);
    longest = std::max(longest, packer_->longest_code);
    const codec_test::Packed got = codec_test::Pack(*compressor_, c.input);
    ASSERT_EQ(got.status, 0);
    ASSERT_EQ(got.result.bytesRead, c.input.size());
    EXPECT_EQ(got.result.packedSize, got.bytes.size());
    EXPECT_EQ(got.result.crc, ref::Crc16(c.input.data(), c.input.size()));
    ASSERT_EQ(got.bytes.size(), expected.size());
    size_t first = 0;
    while (first < expected.size() && got.bytes[first] == expected[first])
      ++first;
    ASSERT_EQ(first, expected.size()) << "streams differ from byte " << first;

    const uint32_t size = static_cast<uint32_t>(c.input.size());
    const ref::Unpacked want = unpacker_->Unpack(expected, size);
    ASSERT_EQ(want.bytes, c.input);
    // The stream followed by unrelated bytes, as inside an archive.
    const Bytes trailing = Concat(expected, Bytes(300, 0xA5));
    const codec_test::Unpacked u = codec_test::Unpack(trailing, size);
    ASSERT_EQ(u.status, 0);
    ASSERT_EQ(u.bytes, c.input);
    EXPECT_EQ(u.crc, want.crc);
    EXPECT_EQ(u.done, size);
    EXPECT_EQ(std::vector<size_t>(u.blocks.begin(), u.blocks.end()), want.blocks);
  }

  int longest = 0;  // longest symbol code the reference sent

 private:
  std::unique_ptr<ref::Packer> packer_ = std::make_unique<ref::Packer>();
  std::unique_ptr<ref::Unpacker> unpacker_ = std::make_unique<ref::Unpacker>();
  // One compressor for all inputs, as in a rewrite: nothing of an earlier file may leak.
  std::unique_ptr<codec::Compressor> compressor_ = std::make_unique<codec::Compressor>();
};

TEST(CodecReference, PackedStreamsAndDecodingMatchTheReference) {
  ReferenceCheck check;
  for (const Case& c : Cases())
    check.Check(c);
  // The skewed inputs did drive the tree past 16-bit codes.
  EXPECT_GT(check.longest, 16);
}

TEST(CodecReference, RealSourceCodeMatchesTheReference) {
  const Case sources{"codec sources", CodecSources()};
  ASSERT_GT(sources.input.size(), 50000u);
  ReferenceCheck().Check(sources);
}

TEST(CodecReference, MatchFinderStressInputsMatchTheReference) {
  ReferenceCheck check;
  for (const Case& c : MatchFinderCases())
    check.Check(c);
}

// Streams the compressor never writes: random bits decoded by both decoders, which must agree
// on every byte and block (the stream's end is followed by zero bits on both sides).
TEST(CodecReference, ArbitraryStreamsDecodeAlike) {
  auto unpacker = std::make_unique<ref::Unpacker>();
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    const uint32_t size = static_cast<uint32_t>(1 + seed * 997 % 20000);
    // Enough zero bytes behind that neither decoder runs out of stream (a symbol takes at most
    // a few bytes of bits), so both see the same bits.
    const Bytes stream =
        Concat(codec_test::RandomBytes(6 + seed * 331 % 9000, seed), Bytes(5 * size, 0));
    const ref::Unpacked want = unpacker->Unpack(stream, size);
    const codec_test::Unpacked u = codec_test::Unpack(stream, size);
    ASSERT_EQ(u.status, 0);
    ASSERT_EQ(u.bytes, want.bytes);
    EXPECT_EQ(std::vector<size_t>(u.blocks.begin(), u.blocks.end()), want.blocks);
    EXPECT_EQ(u.crc, want.crc);
    EXPECT_EQ(u.done, want.bytes.size());
  }
}

TEST(CodecReference, ChecksumsMatchTheBitwiseDefinitions) {
  for (size_t n : {0, 1, 2, 9, 255, 4096, 10001}) {
    const Bytes b = codec_test::RandomBytes(n, n + 1);
    EXPECT_EQ(codec::Crc16Update(0, b.data(), n), ref::Crc16(b.data(), n)) << n;
    EXPECT_EQ(codec::Crc32Update(codec::kCrc32Init, b.data(), n), ref::Crc32Register(b.data(), n))
        << n;
    // Continuing over a split gives the same value as one pass.
    const size_t half = n / 3;
    EXPECT_EQ(codec::Crc16Update(codec::Crc16Update(0, b.data(), half), b.data() + half, n - half),
              ref::Crc16(b.data(), n));
    EXPECT_EQ(codec::Crc32Update(codec::Crc32Update(codec::kCrc32Init, b.data(), half),
                                 b.data() + half, n - half),
              ref::Crc32Register(b.data(), n));
  }
  const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(ref::Crc16(check, 9), 0xBB3D);
  EXPECT_EQ(ref::Crc32Register(check, 9), ~0xCBF43926u);
}

}  // namespace
