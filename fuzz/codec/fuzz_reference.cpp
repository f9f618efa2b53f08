// The compressor's stream for any input equals the literal transcription's, bit for bit.  The
// first byte chooses how the rest is read: as it is, or folded onto the first 2..9 letters,
// which gives the deep trees and long matches of repetitive text.
#include <cstdlib>
#include <memory>
#include <vector>

#include "codec/codec.h"
#include "fuzz/codec/span_reader.h"
#include "tests/codec/reference_lzhuf.h"

namespace {

std::vector<uint8_t> Folded(const uint8_t* data, size_t size) {
  std::vector<uint8_t> input(data + 1, data + size);
  const int letters = data[0] % 10;
  if (letters >= 2) {
    for (uint8_t& c : input)
      c = static_cast<uint8_t>('a' + c % letters);
  }
  return input;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 70000) return 0;
  static auto* compressor = new codec::Compressor;  // reused like the state of one rewrite
  static auto* reference = new ref::Packer;
  const std::vector<uint8_t> input = Folded(data, size);
  codec_fuzz::SpanReader in(input.data(), input.size());
  codec_fuzz::VectorWriter out;
  codec::PackResult result;
  if (compressor->Pack(in, out, result) != 0) std::abort();
  if (out.bytes != reference->Pack(input)) std::abort();
  return 0;
}
