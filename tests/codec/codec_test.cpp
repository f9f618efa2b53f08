// Compressor and decompressor: round trips, stream layout, block sizes, failures, corrupt input.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "codec/codec.h"
#include "tests/codec/stream_builder.h"
#include "tests/codec/test_data.h"

namespace {

using codec_test::Bytes;

Bytes Repeat(size_t n, uint8_t b) {
  return Bytes(n, b);
}

Bytes FromText(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// CRC-16/ARC one bit at a time, as its definition reads: reflected, polynomial 0x8005.
uint16_t BitwiseCrc16(uint16_t crc, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b)
      crc =
          (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

// The CRC of every length, at every alignment, continued from any register and split
// anywhere, is the one the definition gives (the check value of "123456789" is 0xBB3D).
TEST(Crc16, IsCrc16ArcForEveryLengthAlignmentAndSplit) {
  const std::string check = "123456789";
  EXPECT_EQ(codec::Crc16Update(0, reinterpret_cast<const uint8_t*>(check.data()), check.size()),
            0xBB3D);
  Bytes data(70000);
  uint32_t seed = 7;
  for (uint8_t& b : data) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 23);
  }
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{63}, size_t{64},
                     size_t{65}, size_t{127}, size_t{128}, size_t{129}, size_t{300}, size_t{4096},
                     size_t{4111}, size_t{69000}}) {
      const uint16_t start = static_cast<uint16_t>(offset * 0x1F3B);
      EXPECT_EQ(codec::Crc16Update(start, data.data() + offset, n),
                BitwiseCrc16(start, data.data() + offset, n))
          << offset << " " << n;
    }
  }
  const uint16_t whole = BitwiseCrc16(0, data.data(), data.size());
  for (size_t split : {size_t{1}, size_t{64}, size_t{100}, size_t{4096}, size_t{65001}}) {
    const uint16_t first = codec::Crc16Update(0, data.data(), split);
    EXPECT_EQ(codec::Crc16Update(first, data.data() + split, data.size() - split), whole) << split;
  }
}

struct Case {
  const char* name;
  Bytes input;
};

std::vector<Case> Inputs() {
  Bytes allBytes;
  for (int i = 0; i < 256 * 3; ++i)
    allBytes.push_back(static_cast<uint8_t>(i * 7));
  return {
      {"empty", {}},
      {"one byte", {'x'}},
      {"two bytes", {0x00, 0xFF}},
      {"100 spaces", Repeat(100, ' ')},
      {"59 bytes", codec_test::RandomBytes(59, 1)},
      {"60 bytes", codec_test::RandomBytes(60, 2)},
      {"61 bytes", codec_test::RandomBytes(61, 3)},
      {"short text", FromText("begin writeln('hello, hello, hello'); end.\r\n")},
      {"spaces then text", Concat(Repeat(300, ' '), codec_test::GeneratedText(2000, 4))},
      {"4096 random", codec_test::RandomBytes(4096, 5)},
      {"4097 random", codec_test::RandomBytes(4097, 6)},
      {"8192 text", codec_test::GeneratedText(8192, 7)},
      {"10000 text", codec_test::GeneratedText(10000, 8)},
      {"all byte values", allBytes},
      {"long runs", codec_test::Runs(50000, 9)},
      {"40000 random", codec_test::RandomBytes(40000, 10)},
      {"40000 identical", Repeat(40000, 'z')},
      {"200000 text", codec_test::GeneratedText(200000, 11)},
  };
}

TEST(Codec, RoundTrips) {
  codec::Compressor compressor;  // one state for every file, as in a rewrite
  for (const Case& c : Inputs()) {
    SCOPED_TRACE(c.name);
    codec_test::MemReader in(c.input);
    codec_test::MemWriter out;
    codec::PackResult res;
    ASSERT_EQ(compressor.Pack(in, out, res), 0);
    EXPECT_EQ(res.bytesRead, c.input.size());
    EXPECT_EQ(res.crc, codec_test::Crc16(c.input));
    EXPECT_EQ(res.packedSize, out.data.size());
    EXPECT_EQ(in.callsAfterEnd, 0) << "read after the end of the input";
    EXPECT_EQ(in.calls, static_cast<int>(c.input.size() / 4096 + 1));
    for (size_t i = 0; i + 1 < out.writes.size(); ++i)
      EXPECT_EQ(out.writes[i], 4096);
    if (c.input.empty()) {
      EXPECT_TRUE(out.data.empty());
    }

    codec_test::MemReader packed(out.data);
    const auto u = codec_test::Unpack(packed, static_cast<uint32_t>(c.input.size()));
    EXPECT_EQ(u.status, 0);
    // Blocks are read only for bits the stream holds: never beyond its last byte.
    EXPECT_EQ(packed.calls, static_cast<int>((out.data.size() + 4095) / 4096));
    ASSERT_EQ(u.bytes, c.input);
    EXPECT_EQ(u.crc, res.crc);
    EXPECT_EQ(u.done, c.input.size());
    for (size_t i = 0; i < u.blocks.size(); ++i) {
      EXPECT_LE(u.blocks[i], codec::kMaxOutputBlock);
      EXPECT_GT(u.blocks[i], 0);
      if (i + 1 < u.blocks.size()) {
        EXPECT_GE(u.blocks[i], 4096);
      }
    }
  }
}

TEST(Codec, CompressionOfTypicalInputs) {
  // 100 spaces are matches into the space-filled window: a handful of bytes.
  EXPECT_LE(codec_test::Pack(Repeat(100, ' ')).bytes.size(), 6u);
  // 40000 equal bytes need a few hundred symbols (no model rebuild) and pack tightly.
  EXPECT_LT(codec_test::Pack(Repeat(40000, 'z')).bytes.size(), 1000u);
  // Random bytes barely grow (about one 9-bit literal per byte).
  const auto random = codec_test::Pack(codec_test::RandomBytes(40000, 10));
  EXPECT_GT(random.bytes.size(), 40000u);
  EXPECT_LT(random.bytes.size(), 46000u);
  EXPECT_LT(codec_test::Pack(codec_test::GeneratedText(100000, 1)).bytes.size(), 50000u);
}

// Fixed stream for a fixed input: any change to the match finder, the model or the bit output
// shows up here.
TEST(Codec, GoldenStream) {
  const Bytes input =
      Concat(codec_test::GeneratedText(30000, 2024), codec_test::RandomBytes(9000, 77));
  const auto p = codec_test::Pack(Concat(input, codec_test::Runs(20000, 3)));
  EXPECT_EQ(p.bytes.size(), 21073u);
  EXPECT_EQ(codec::Crc32Update(codec::kCrc32Init, p.bytes.data(), p.bytes.size()), 0xB6EB7926u);
}

// Five equal bytes: a literal, then a match of 4 at position 0 (000 then six 0 bits).
TEST(Codec, StreamLayoutOfASmallInput) {
  codec_test::StreamBuilder b;
  b.Literal('a');
  b.Match(4, 0);
  EXPECT_EQ(codec_test::Pack(FromText("aaaaa")).bytes, b.Finish());

  // 100 spaces: two matches into the space-filled window; the first one takes the farthest
  // of the equal matches its search visits, the second is cut to the 40 bytes left.
  codec_test::StreamBuilder spaces;
  spaces.Match(60, 59);
  spaces.Match(40, 19);
  EXPECT_EQ(codec_test::Pack(Repeat(100, ' ')).bytes, spaces.Finish());
}

TEST(Codec, DecodesTheFarthestPosition) {
  // 4096 literals fill the ring; position 4095 then refers to the oldest byte, the first one.
  codec_test::StreamBuilder b;
  Bytes expected;
  for (int i = 0; i < 4096; ++i) {
    const auto v = static_cast<uint8_t>(i * 13 + i / 256);
    b.Literal(v);
    expected.push_back(v);
  }
  b.Match(3, 4095);
  b.Match(5, 0);  // the byte just written, repeated
  expected.insert(expected.end(), {expected[0], expected[1], expected[2]});
  expected.insert(expected.end(), 5, expected.back());
  const auto u = codec_test::Unpack(b.Finish(), static_cast<uint32_t>(expected.size()));
  EXPECT_EQ(u.status, 0);
  EXPECT_EQ(u.bytes, expected);
}

// The state is reused, but a file's stream never depends on the file packed before it: short
// inputs whose matches can reach window bytes no input has reached yet come out the same.
TEST(Codec, StreamDoesNotDependOnThePreviousFile) {
  codec::Compressor reused;
  // Equal matches "xyz" ordered by the byte after the input (in the ring, and in the mirror).
  const Bytes tie = {'x', 'y', 'z', 1, 'x', 'y', 'z', 2, 'x', 'y', 'z'};
  Bytes tie60 = Repeat(49, 0x80);
  for (int i = 0; i < 49; ++i)
    tie60[i] = static_cast<uint8_t>(tie60[i] + i);
  tie60.insert(tie60.end(), tie.begin(), tie.end());
  for (const Bytes& input :
       {FromText("ab ab ab"), FromText("x"), Repeat(61, 0), Bytes{0, 0, 0, 0, ' ', 0, 0, 0},
        codec_test::RandomBytes(100, 4), tie, tie60}) {
    const auto expected = codec_test::Pack(*std::make_unique<codec::Compressor>(), input).bytes;
    // The last file before leaves non-zero bytes all over the window.
    codec_test::Pack(reused, Repeat(3000, 0));
    codec_test::Pack(reused, Repeat(5000, 0xEE));
    EXPECT_EQ(codec_test::Pack(reused, input).bytes, expected);
  }
}

TEST(Codec, ReaderThatEndsEarly) {
  // A reader may end the input with any short read; what was read is packed.
  const Bytes input = codec_test::GeneratedText(10000, 3);
  codec_test::MemReader in(input);
  in.failOnCall = 0;
  struct Limited : codec::ByteReader {
    codec_test::MemReader& inner;
    explicit Limited(codec_test::MemReader& r) : inner(r) {}
    uint16_t Read(uint8_t* buf, uint16_t, uint16_t& got) override {
      return inner.Read(buf, 1000, got);
    }
  } limited(in);
  codec::Compressor c;
  codec_test::MemWriter out;
  codec::PackResult res;
  ASSERT_EQ(c.Pack(limited, out, res), 0);
  EXPECT_EQ(res.bytesRead, 1000u);
  EXPECT_EQ(in.calls, 1);
  EXPECT_EQ(codec_test::Unpack(out.data, 1000).bytes, Bytes(input.begin(), input.begin() + 1000));
}

TEST(Codec, PackPassesReaderAndWriterFailuresBack) {
  const Bytes input = codec_test::GeneratedText(30000, 5);
  for (int call : {1, 2, 4}) {
    codec::Compressor c;
    codec_test::MemReader in(input);
    in.failOnCall = call;
    in.failStatus = 5;
    codec_test::MemWriter out;
    codec::PackResult res;
    EXPECT_EQ(c.Pack(in, out, res), 5) << call;
    EXPECT_EQ(in.calls, call);
  }
  const Bytes random = codec_test::RandomBytes(30000, 5);
  for (int call : {1, 3}) {
    codec::Compressor c;
    codec_test::MemReader in(random);
    codec_test::MemWriter out;
    out.failOnCall = call;
    out.failStatus = 101;
    codec::PackResult res;
    EXPECT_EQ(c.Pack(in, out, res), 101) << call;
    EXPECT_EQ(out.calls, call);
    EXPECT_EQ(res.packedSize, 4096u * (call - 1));
  }
}

TEST(Codec, DecodeStopsAtOnceOnAReadError) {
  const Bytes input = codec_test::GeneratedText(40000, 6);
  const Bytes packed = codec_test::Pack(input).bytes;
  // Original sizes of 2 GB and more count as sizes, not as negative numbers: decoding goes on
  // until the reader fails just the same.
  for (uint32_t size : {40000u, 0x80000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(size);
    codec_test::MemReader in(packed);
    in.failOnCall = 2;
    in.failStatus = 6;
    const auto u = codec_test::Unpack(in, size);
    EXPECT_EQ(u.status, 6);
    EXPECT_EQ(in.calls, 2);
    // What the first 4096 packed bytes gave, in whole blocks; nothing after the failure.
    EXPECT_GE(u.bytes.size(), 2 * 4096u);
    EXPECT_LT(u.bytes.size(), 40000u);
    EXPECT_EQ(u.done, u.bytes.size());
    EXPECT_EQ(u.bytes, Bytes(input.begin(), input.begin() + u.bytes.size()));
    EXPECT_EQ(u.crc, codec_test::Crc16(u.bytes));
    for (uint16_t b : u.blocks)
      EXPECT_GE(b, 4096);
  }
}

TEST(Codec, ZeroSizeReadsNothing) {
  codec_test::MemReader in(Bytes{1, 2, 3});
  const auto u = codec_test::Unpack(in, 0);
  EXPECT_EQ(u.status, 0);
  EXPECT_EQ(in.calls, 0);
  EXPECT_TRUE(u.blocks.empty());
  EXPECT_EQ(u.crc, 0);
  EXPECT_EQ(u.done, 0u);
}

// Damaged streams decode to about the original size, within bounds, and the CRC tells.
TEST(Codec, DamagedStreams) {
  const Bytes input = codec_test::GeneratedText(30000, 8);
  const auto p = codec_test::Pack(input);
  const uint16_t good = codec_test::Crc16(input);
  std::vector<Bytes> damaged;
  damaged.push_back(Bytes(p.bytes.begin(), p.bytes.begin() + p.bytes.size() / 2));  // cut short
  damaged.push_back({});  // nothing at all
  Bytes flipped = p.bytes;
  flipped[100] ^= 0x10;
  damaged.push_back(flipped);
  damaged.push_back(codec_test::RandomBytes(5000, 9));
  damaged.push_back(Repeat(3000, 0xFF));  // long codes of the last symbols, far positions
  for (size_t i = 0; i < damaged.size(); ++i) {
    codec_test::MemReader in(damaged[i]);
    const auto u = codec_test::Unpack(in, 30000);
    EXPECT_EQ(u.status, 0) << i;
    EXPECT_EQ(in.callsAfterEnd, 0) << i;  // past the end: stale bytes, no more reads
    EXPECT_GE(u.done, 30000u) << i;
    EXPECT_LE(u.done, 30000u + 59) << i;
    EXPECT_EQ(u.done, u.bytes.size()) << i;
    EXPECT_NE(u.crc, good) << i;
  }
}

TEST(StoredMember, CopiesInBlocks) {
  struct StoredCase {
    uint32_t size;
    std::vector<uint16_t> blocks;
  };
  const StoredCase cases[] = {
      {0, {}}, {1, {1}}, {4096, {4096}}, {4097, {4096, 1}}, {10000, {4096, 4096, 1808}}};
  for (const auto& c : cases) {
    const Bytes data = Concat(codec_test::RandomBytes(c.size, c.size), FromText("tail"));
    codec_test::MemReader in(data);
    codec_test::MemSink sink;
    codec::Decompressor d;
    uint16_t crc = 9;
    uint32_t done = 9;
    EXPECT_EQ(d.CopyStoredMember(in, c.size, sink, crc, done), 0);
    EXPECT_EQ(sink.blocks, c.blocks) << c.size;
    EXPECT_EQ(sink.data, Bytes(data.begin(), data.begin() + c.size));
    EXPECT_EQ(crc, codec_test::Crc16(sink.data));
    EXPECT_EQ(done, c.size);
    EXPECT_EQ(in.pos, c.size) << "read past the member";
  }
}

TEST(StoredMember, CutShortOrFailing) {
  const Bytes data = codec_test::RandomBytes(5000, 1);
  codec::Decompressor d;
  uint16_t crc;
  uint32_t done;
  {
    codec_test::MemReader in(data);
    codec_test::MemSink sink;
    EXPECT_EQ(d.CopyStoredMember(in, 6000, sink, crc, done), codec::kStatusShortRead);
    EXPECT_EQ(sink.blocks, std::vector<uint16_t>{4096});
    EXPECT_EQ(done, 4096u);
  }
  {
    codec_test::MemReader in(data);
    in.failOnCall = 2;
    in.failStatus = 30;
    codec_test::MemSink sink;
    EXPECT_EQ(d.CopyStoredMember(in, 5000, sink, crc, done), 30);
    EXPECT_EQ(done, 4096u);
  }
}

}  // namespace
