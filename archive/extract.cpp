// Member extraction: the member's method (the stored copy or the LZHUF decoder) through the
// output sink, with the data CRC checked against the member header.
#include <algorithm>
#include <memory>
#include <new>

#include "archive/library.h"
#include "archive/methods.h"
#include "codec/codec.h"
#include "platform/runtime.h"

namespace archive {

using internal::Library;

namespace {

// Reads a member's data from the archive: never more than its packed size, never past the end
// of the file.
//
// For a packed member the reader hands the decoder whole blocks (the tail of the data padded
// with zeros), so the decoder asks again only when a stream needs more bits than its member
// holds; that ends the decoding with 19962 (the stream is damaged).  A file that ends before
// the member's data does ends it with 100 at once.  Since every symbol takes at least one bit
// and yields at most 60 bytes, a damaged stream can never make an extraction run for long,
// whatever original size its header claims.  A stored member gets plain short reads, which
// the stored copy turns into 100.
struct MemberReader final : codec::ByteReader {
  MemberReader(platform::File& f, int64_t dataPosition, uint64_t packedSize, bool packed,
               bool safePoints)
      : file(f), at(dataPosition), left(packedSize), padBlocks(packed), atSafePoints(safePoints) {}

  uint16_t Read(uint8_t* buf, uint16_t max, uint16_t& got) override {
    // A safe point per block: a long extraction never holds a break.
    if (atSafePoints) platform::PollBreak();
    got = 0;
    if (left == 0) return padBlocks ? Status::kBadCrc.Code() : 0;
    uint32_t want = left < max ? static_cast<uint32_t>(left) : max;
    uint32_t n = 0;
    if (uint16_t err = file.ReadAt(buf, want, at, n)) return err;
    at += n;
    left -= n;
    if (n < want) {
      if (padBlocks) return Status::kReadPastEnd.Code();
      left = 0;
    }
    got = static_cast<uint16_t>(n);
    if (padBlocks && got < max) {
      std::fill(buf + got, buf + max, uint8_t{0});
      got = max;
    }
    return 0;
  }

  platform::File& file;
  int64_t at;  // the next byte to read: the reads never move the file's position
  uint64_t left;
  bool padBlocks;
  bool atSafePoints;  // on the main thread only: a break may end the program there
};

// Hands each block to the output sink set for this extraction.
struct SinkAdapter final : codec::BlockSink {
  explicit SinkAdapter(const OutputSink& s) : sink(s) {}
  void Block(const uint8_t* bytes, uint16_t count) override {
    if (sink) sink(bytes, count);
  }
  const OutputSink& sink;
};

}  // namespace

namespace {

Status Unpack(codec::Decompressor& decoder, platform::File& file, const MemberHeader& h,
              int64_t dataPosition, const OutputSink& sink, bool safePoints) {
  SinkAdapter adapter(sink);
  uint16_t crc = 0;
  uint32_t done = 0;
  Status status = Status::kOk;
  const Method* method = MethodOf(h);
  if (method == nullptr) return Status::kUnknownMethod;
  MemberReader reader(file, dataPosition, h.PackedSize(), method->blockReads, safePoints);
  status = method->unpack(decoder, reader, h.OriginalSize(), adapter, crc, done);
  if (status == Status::kOk && crc != h.DataCrc()) status = Status::kBadCrc;
  return status;
}

}  // namespace

Status internal::ExtractMember(Library& lib, const DirEntry& entry) {
  std::unique_ptr<codec::Decompressor>& decoder = lib.decoder;  // one window for every member
  if (!decoder) decoder.reset(new (std::nothrow) codec::Decompressor);
  if (!decoder) return lib.status = Status::kNoMemory;
  OutputSink sink = std::move(lib.sink);
  lib.sink = nullptr;  // every extraction needs its own SetOutputSink
  return lib.status = Unpack(*decoder, lib.file, entry.header, entry.dataPosition, sink, true);
}

Status UnpackMember(codec::Decompressor& decoder, platform::File& file, const MemberHeader& header,
                    int64_t dataPosition, const OutputSink& sink) {
  return Unpack(decoder, file, header, dataPosition, sink, false);
}

}  // namespace archive
