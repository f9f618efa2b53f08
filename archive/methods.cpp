/*
 * Holds the table that ties each method's magic to its pack and unpack functions, with the lookups
 * and small decisions made around it. The adapters give codecs and plain copying one signature and
 * turn numeric codes into a Status.
 */
#include "archive/methods.h"

#include <algorithm>

namespace archive {

namespace {

Status Pack(codec::Compressor& packer, codec::ByteReader& in, codec::ByteWriter& out,
            codec::PackResult& result) {
  return Status(packer.Pack(in, out, result));
}

// The stored method's data is the source itself.
Status Copy(codec::Compressor&, codec::ByteReader& in, codec::ByteWriter& out,
            codec::PackResult& result) {
  result = {};
  // The block size must fit the 16-bit count that Read returns.
  uint8_t block[4096];
  for (;;) {
    uint16_t got = 0;
    if (uint16_t err = in.Read(block, sizeof block, got)) return Status(err);
    if (got == 0) return Status::kOk;
    // Sizes and CRC take in the block before it is written, so after a failed write they include
    // it.
    result.crc = codec::Crc16Update(result.crc, block, got);
    result.bytesRead += got;
    result.packedSize += got;
    if (uint16_t err = out.Write(block, got)) return Status(err);
  }
}

Status Decode(codec::Decompressor& decoder, codec::ByteReader& in, uint32_t originalSize,
              codec::BlockSink& sink, uint16_t& crc, uint32_t& done) {
  return Status(decoder.DecodeMember(in, originalSize, sink, crc, done));
}

Status CopyStored(codec::Decompressor& decoder, codec::ByteReader& in, uint32_t originalSize,
                  codec::BlockSink& sink, uint16_t& crc, uint32_t& done) {
  return Status(decoder.CopyStoredMember(in, originalSize, sink, crc, done));
}

// StoredMethod and PackedMethod pick rows by index, so a new row belongs at the end.
constexpr Method kMethods[] = {
    {kMagicStored, Copy, CopyStored, false},
    {kMagicPacked, Pack, Decode, true},
};

}  // namespace

const Method& StoredMethod() {
  return kMethods[0];
}

const Method& PackedMethod() {
  return kMethods[1];
}

// Compares just the digit, not the other four magic bytes.
const Method* MethodOf(const MemberHeader& header) {
  for (const Method& method : kMethods) {
    if (method.Digit() == header.MethodDigit()) return &method;
  }
  return nullptr;
}

// Equal sizes stay packed: 100 bytes packed to 100 give false, to 101 true.
bool KeepStored(const codec::PackResult& result) {
  return result.packedSize > result.bytesRead || result.bytesRead == 0;
}

bool StartsLikeMemberHeader(std::span<const uint8_t> bytes) {
  const size_t end = hdr::kMethod + kMagicFamily.size();
  // The length test comes first so that bytes 2 to 4 exist; the digit at 5 is not examined.
  return bytes.size() >= end &&
         std::equal(kMagicFamily.begin(), kMagicFamily.end(),
                    bytes.begin() + static_cast<std::ptrdiff_t>(hdr::kMethod));
}

std::string WithDefaultExtension(std::string_view name) {
  std::string full(name);
  const size_t dot = full.rfind('.');
  // A dot before a separator belongs to a directory: "A.B/C" becomes "A.B/C.LZH", while "C." stays
  // as it is.
  if (dot == std::string::npos || full.find_first_of("\\/", dot) != std::string::npos) {
    full += kDefaultExtension;
  }
  return full;
}

}  // namespace archive
