// The methods of the archive format: the magic a member header carries for each, and the codec
// that packs and unpacks its data.  A member is made with the packed method and kept stored
// when packing would not make it smaller; a further method is one more row of the table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "archive/format.h"
#include "codec/codec.h"
#include "support/status.h"

namespace archive {

using support::Status;

struct Method {
  std::string_view magic;  // "-qb1-": what the member header's method field holds
  // Packs the source that `in` gives into `out` (the stored method copies it); the result has
  // its sizes and CRC.  kOk or the status of a read or a write.  The codec's numbers become a
  // Status here, at the archive's edge.
  Status (*pack)(codec::Compressor& packer, codec::ByteReader& in, codec::ByteWriter& out,
                 codec::PackResult& result);
  // Unpacks a member of `originalSize` bytes from `in` through `sink`: the CRC of what it gave
  // and how many bytes.  kOk or the status that ended it.
  Status (*unpack)(codec::Decompressor& decoder, codec::ByteReader& in, uint32_t originalSize,
                   codec::BlockSink& sink, uint16_t& crc, uint32_t& done);
  // The data is a packed stream: read in whole blocks, the last padded with zeros, so that the
  // decoder asks again only when the stream runs past the member's data.
  bool blockReads = false;

  uint8_t Digit() const { return static_cast<uint8_t>(magic[3]); }
};

// What a new member is made with, and the method it is kept in when that does not pay.
const Method& PackedMethod();
const Method& StoredMethod();
// The method a member header names by its digit, or null when no row has it.
const Method* MethodOf(const MemberHeader& header);
// Is a member that packed as `result` kept stored: packing made it larger, or there was nothing
// to pack?
bool KeepStored(const codec::PackResult& result);

// The start every method's magic shares.
inline constexpr std::string_view kMagicFamily = "-qb";
// Do `bytes` start as a member header does, with the magic's start where the method stands?
bool StartsLikeMemberHeader(std::span<const uint8_t> bytes);

// The extension a new archive's name without one is given.
inline constexpr std::string_view kDefaultExtension = ".LZH";
// `name` with kDefaultExtension after its last part when that has no extension.
std::string WithDefaultExtension(std::string_view name);

}  // namespace archive
