// Decoding of arbitrary packed streams.  The first three bytes give the original size: below
// 64 KB, or, when the third byte is 0xFF, the first two count 16-byte units (up to 1 MB); the
// rest is the stream.  The decoder must never crash, read or write out of bounds or hang, and
// must hand over about the original size in blocks within the documented bounds.
#include <cstdlib>
#include <cstring>

#include "codec/codec.h"
#include "fuzz/codec/span_reader.h"

namespace {

struct CheckingSink : codec::BlockSink {
  uint32_t total = 0;
  bool last = false;
  void Block(const uint8_t*, uint16_t count) override {
    if (last || count == 0 || count > codec::kMaxOutputBlock) std::abort();
    if (count < 4096) last = true;  // only the final block may be shorter
    total += count;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  uint32_t originalSize = static_cast<uint32_t>(data[0] | data[1] << 8);
  if (data[2] == 0xFF) originalSize <<= 4;
  codec_fuzz::SpanReader in(data + 3, size - 3);
  CheckingSink sink;
  uint16_t crc;
  uint32_t done;
  codec::Decompressor d;
  if (d.DecodeMember(in, originalSize, sink, crc, done) != 0) std::abort();
  if (done != sink.total || done < originalSize || done > originalSize + 59) std::abort();
  if (originalSize == 0 && in.pos != 0) std::abort();

  in.pos = 0;
  CheckingSink stored;
  const uint16_t st = d.CopyStoredMember(in, originalSize, stored, crc, done);
  if (st != 0 && st != codec::kStatusShortRead) std::abort();
  if (st == 0 && (done != originalSize || in.pos != originalSize)) std::abort();
  return 0;
}
