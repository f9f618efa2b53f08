// Reader over a fixed byte span and writer into a vector, for the codec's fuzz targets.
#pragma once

#include <cstring>
#include <vector>

#include "codec/codec.h"

namespace codec_fuzz {

struct SpanReader : codec::ByteReader {
  SpanReader(const uint8_t* d, size_t n) : data(d), size(n) {}
  uint16_t Read(uint8_t* buf, uint16_t max, uint16_t& got) override {
    const size_t n = size - pos < max ? size - pos : max;
    if (n > 0) std::memcpy(buf, data + pos, n);
    pos += n;
    got = static_cast<uint16_t>(n);
    return 0;
  }

  const uint8_t* data;
  size_t size;
  size_t pos = 0;
};

// Keeps every packed byte.
struct VectorWriter : codec::ByteWriter {
  std::vector<uint8_t> bytes;
  uint16_t Write(const uint8_t* buf, uint16_t count) override {
    bytes.insert(bytes.end(), buf, buf + count);
    return 0;
  }
};

}  // namespace codec_fuzz
