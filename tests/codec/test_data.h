// Test inputs and in-memory I/O for the codec (shared by its tests, benchmarks and fuzz targets).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/codec.h"

namespace codec_test {

using Bytes = std::vector<uint8_t>;

// Small deterministic generator (64-bit LCG, upper bits), stable across platforms.
class Lcg {
 public:
  explicit Lcg(uint64_t seed) : s_(seed * 2862933555777941757ull + 3037000493ull) {}
  uint32_t Next() {
    s_ = s_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s_ >> 33);
  }
  uint32_t Below(uint32_t n) { return Next() % n; }

 private:
  uint64_t s_;
};

inline Bytes RandomBytes(size_t n, uint64_t seed) {
  Lcg g(seed);
  Bytes b(n);
  for (auto& c : b)
    c = static_cast<uint8_t>(g.Next() >> 8);
  return b;
}

// Source-code-like text: Pascal words, identifiers, numbers, indentation and line breaks.
inline Bytes GeneratedText(size_t n, uint64_t seed) {
  static const char* const kWords[] = {
      "begin",  "end;",       "procedure", "function", "var",     "const",  "integer", "byte",
      "word",   "string",     "if",        "then",     "else",    "while",  "do",      "for",
      "to",     "repeat",     "until",     "writeln(", "readln(", "Result", ":=",      "=",
      "+",      "-",          "(",         ");",       "Count",   "Index",  "Buffer",  "Screen",
      "Window", "KeyPressed", "Port[$61]", "Mem[",     "Seg(",    "Ofs(",   "{ the }", "and",
      "or",     "not",        "shl",       "shr",      "nil",     "record", "array",   "of"};
  constexpr size_t kCount = sizeof kWords / sizeof kWords[0];
  Lcg g(seed);
  Bytes b;
  b.reserve(n + 64);
  int indent = 0;
  while (b.size() < n) {
    b.insert(b.end(), static_cast<size_t>(indent), ' ');
    const uint32_t words = 2 + g.Below(8);
    for (uint32_t w = 0; w < words; ++w) {
      const uint32_t pick = g.Below(kCount + 6);
      std::string word;
      if (pick < kCount) {
        word = kWords[pick];
      } else if (pick < kCount + 3) {
        word = std::to_string(g.Below(100000));
      } else {
        word = "Var" + std::to_string(g.Below(300));
      }
      b.insert(b.end(), word.begin(), word.end());
      b.push_back(' ');
    }
    b.push_back('\r');
    b.push_back('\n');
    indent = static_cast<int>(g.Below(4)) * 2;
  }
  b.resize(n);
  return b;
}

// Long runs of a few byte values with random lengths.
inline Bytes Runs(size_t n, uint64_t seed) {
  Lcg g(seed);
  Bytes b;
  while (b.size() < n)
    b.insert(b.end(), 1 + g.Below(500), static_cast<uint8_t>("ab\0\xff"[g.Below(4)]));
  b.resize(n);
  return b;
}

// Reader over a byte vector (which must outlive it).  Counts its calls, notes calls made after
// it has signalled the end, and can fail on a chosen call.
class MemReader : public codec::ByteReader {
 public:
  explicit MemReader(const Bytes& data) : data_(data) {}
  uint16_t Read(uint8_t* buf, uint16_t max, uint16_t& got) override {
    ++calls;
    if (ended) ++callsAfterEnd;
    if (failOnCall != 0 && calls == failOnCall) {
      got = 0;
      return failStatus;
    }
    const size_t n = std::min<size_t>(max, data_.size() - pos);
    if (n > 0) std::memcpy(buf, data_.data() + pos, n);
    pos += n;
    got = static_cast<uint16_t>(n);
    if (got < max) ended = true;
    return 0;
  }

  size_t pos = 0;
  int calls = 0;
  int callsAfterEnd = 0;
  bool ended = false;
  int failOnCall = 0;  // 1-based call number that fails, 0 = never
  uint16_t failStatus = 0;

 private:
  const Bytes& data_;
};

class MemWriter : public codec::ByteWriter {
 public:
  uint16_t Write(const uint8_t* buf, uint16_t count) override {
    ++calls;
    if (failOnCall != 0 && calls == failOnCall) return failStatus;
    data.insert(data.end(), buf, buf + count);
    writes.push_back(count);
    return 0;
  }

  Bytes data;
  std::vector<uint16_t> writes;
  int calls = 0;
  int failOnCall = 0;
  uint16_t failStatus = 0;
};

class MemSink : public codec::BlockSink {
 public:
  void Block(const uint8_t* bytes, uint16_t count) override {
    data.insert(data.end(), bytes, bytes + count);
    blocks.push_back(count);
  }

  Bytes data;
  std::vector<uint16_t> blocks;
};

struct Packed {
  uint16_t status = 0;
  Bytes bytes;
  codec::PackResult result;
};

inline Packed Pack(codec::Compressor& c, const Bytes& input) {
  Packed p;
  MemReader in(input);
  MemWriter out;
  p.status = c.Pack(in, out, p.result);
  p.bytes = std::move(out.data);
  return p;
}

inline Packed Pack(const Bytes& input) {
  codec::Compressor c;
  return Pack(c, input);
}

struct Unpacked {
  uint16_t status = 0;
  Bytes bytes;
  std::vector<uint16_t> blocks;
  uint16_t crc = 0;
  uint32_t done = 0;
};

inline Unpacked Unpack(codec::ByteReader& in, uint32_t originalSize) {
  Unpacked u;
  u.crc = 0x5A5A;  // DecodeMember must reset both
  u.done = 12345;
  MemSink sink;
  codec::Decompressor d;
  u.status = d.DecodeMember(in, originalSize, sink, u.crc, u.done);
  u.bytes = std::move(sink.data);
  u.blocks = std::move(sink.blocks);
  return u;
}

inline Unpacked Unpack(const Bytes& stream, uint32_t originalSize) {
  MemReader in(stream);
  return Unpack(in, originalSize);
}

inline uint16_t Crc16(const Bytes& b) {
  return codec::Crc16Update(0, b.data(), b.size());
}

// Appends one "-lh1-" member with an LHA level-0 header (size byte, checksum, method, packed
// size, original size, DOS time and date, attribute, level 0, name length, name, CRC-16 of the
// data) and the packed stream, for the independent LHA decoder.  An archive ends with a 0 byte.
inline void AppendLhaMember(Bytes& archive, const std::string& name, const Bytes& packed,
                            uint32_t originalSize, uint16_t crc) {
  auto put32 = [](Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  Bytes h;
  h.push_back(static_cast<uint8_t>(22 + name.size()));
  h.push_back(0);  // checksum, below
  for (char c : std::string("-lh1-"))
    h.push_back(static_cast<uint8_t>(c));
  put32(h, static_cast<uint32_t>(packed.size()));
  put32(h, originalSize);
  put32(h, (uint32_t{(2024 - 1980) * 512 + 5 * 32 + 17} << 16) | (12 * 2048 + 30 * 32));
  h.push_back(0x20);  // archive attribute
  h.push_back(0);     // header level
  h.push_back(static_cast<uint8_t>(name.size()));
  h.insert(h.end(), name.begin(), name.end());
  h.push_back(static_cast<uint8_t>(crc));
  h.push_back(static_cast<uint8_t>(crc >> 8));
  uint8_t sum = 0;
  for (size_t i = 2; i < h.size(); ++i)
    sum = static_cast<uint8_t>(sum + h[i]);
  h[1] = sum;
  archive.insert(archive.end(), h.begin(), h.end());
  archive.insert(archive.end(), packed.begin(), packed.end());
}

}  // namespace codec_test
