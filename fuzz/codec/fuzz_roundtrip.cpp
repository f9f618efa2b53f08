// Packing any input and decoding the stream gives back the input, its size and its CRC; the
// reused compressor writes the same stream as a new one.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/codec.h"
#include "fuzz/codec/span_reader.h"

namespace {

struct VectorSink : codec::BlockSink {
  std::vector<uint8_t> bytes;
  void Block(const uint8_t* b, uint16_t count) override { bytes.insert(bytes.end(), b, b + count); }
};

codec::Compressor& SharedCompressor() {
  static codec::Compressor c;  // reused like the state of one rewrite
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200000) return 0;
  codec_fuzz::SpanReader in(data, size);
  codec_fuzz::VectorWriter out;
  codec::PackResult res;
  if (SharedCompressor().Pack(in, out, res) != 0) std::abort();
  if (res.bytesRead != size || res.packedSize != out.bytes.size()) std::abort();
  if (res.crc != codec::Crc16Update(0, data, size)) std::abort();

  codec_fuzz::SpanReader again(data, size);
  codec_fuzz::VectorWriter fresh;
  codec::PackResult freshRes;
  if (std::make_unique<codec::Compressor>()->Pack(again, fresh, freshRes) != 0) std::abort();
  if (fresh.bytes != out.bytes) std::abort();

  codec_fuzz::SpanReader packed(out.bytes.data(), out.bytes.size());
  VectorSink sink;
  uint16_t crc;
  uint32_t done;
  codec::Decompressor d;
  if (d.DecodeMember(packed, static_cast<uint32_t>(size), sink, crc, done) != 0) std::abort();
  if (done != size || crc != res.crc || sink.bytes.size() != size) std::abort();
  if (size > 0 && std::memcmp(sink.bytes.data(), data, size) != 0) std::abort();
  return 0;
}
