// LZHUF byte-stream codec: CRC-16 and CRC-32, the compressor and the decompressor.
//
// The codec works on byte streams only and knows nothing about archives.  The caller supplies
// the input and output through the small reader/writer/sink interfaces below; all block I/O is
// done in 4096-byte blocks, never per byte.
//
// Status words: every operation returns a 16-bit status, 0 = ok.  A non-zero status returned
// by the caller's ByteReader or ByteWriter is passed back unchanged and stops the codec at
// once.  The codec's own status is 100 (stored member cut short); it never invents others.
#pragma once

#include <cstddef>
#include <cstdint>

namespace codec {

// ---- Checksums ------------------------------------------------------------------------------

// CRC-16/ARC (reflected polynomial 0xA001, initial value 0, no final xor), table driven.
// Continue a running value: crc = Crc16Update(crc, bytes, count).  Start with 0.
uint16_t Crc16Update(uint16_t crc, const uint8_t* bytes, size_t count);

// CRC-32 register (reflected polynomial 0xEDB88320).  Start with kCrc32Init; the value is the
// raw register, with NO final complement (the snippet key is this raw value).
uint32_t Crc32Update(uint32_t reg, const uint8_t* bytes, size_t count);
constexpr uint32_t kCrc32Init = 0xFFFFFFFFu;

// Status: a stored member whose data ends before its original size.
constexpr uint16_t kStatusShortRead = 100;

// Block size of all codec I/O.
constexpr uint16_t kBlockSize = 4096;
// Largest block a BlockSink receives from DecodeMember (4096 + longest match - 1).
constexpr uint16_t kMaxOutputBlock = 4096 + 59;

// ---- I/O seams --------------------------------------------------------------------------------

// Source of bytes.  Read up to `max` bytes into buf and set `got`; got < max means the input
// is exhausted, and the codec does not call Read again for that input.  A non-zero return is
// an error status; it is passed back unchanged.
struct ByteReader {
  virtual uint16_t Read(uint8_t* buf, uint16_t max, uint16_t& got) = 0;

 protected:
  ~ByteReader() = default;
};

// Destination of packed bytes.  Must take all `count` bytes; a short write is the writer's
// own business to map to a status (the archive side uses 101).  Non-zero = error status.
struct ByteWriter {
  virtual uint16_t Write(const uint8_t* buf, uint16_t count) = 0;

 protected:
  ~ByteWriter() = default;
};

// Receives decoded (or copied stored) output.  DecodeMember hands over blocks of
// 4096..4155 bytes followed by one final shorter block (never an empty one);
// CopyStoredMember hands over blocks of exactly 4096 bytes and one final shorter block.
// The bytes are valid only during the call.
struct BlockSink {
  virtual void Block(const uint8_t* bytes, uint16_t count) = 0;

 protected:
  ~BlockSink() = default;
};

// ---- Compressor -------------------------------------------------------------------------------

struct PackResult {
  uint32_t packedSize = 0;  // packed bytes handed to the writer
  uint32_t bytesRead = 0;   // source bytes read (the original size)
  uint16_t crc = 0;         // CRC-16 of the source bytes read
};

// The compressor state of one rewrite: the 4096-byte window of earlier bytes with the 60-byte
// look-ahead, the match finder's trees over the window's strings and their order, the adaptive
// Huffman model and the 4096-byte input and output buffers, about 64 KB, all inside the object:
// create it once (for example with new (std::nothrow), which then reports a failed allocation) and
// reuse it for every file packed.  Pack allocates nothing.
class Compressor {
 public:
  Compressor();
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // Packs the whole input into an LZHUF stream.  Reads `in` in 4096-byte blocks and stops
  // reading after the first short read; writes packed bytes through `out` in 4096-byte blocks
  // (the last one shorter).  An empty input writes nothing (packedSize 0, no symbol at all).
  // The model, the trees and the window bytes no input has reached yet are reset at the start,
  // so a file's packed bytes never depend on an earlier file.  `result` is filled as far as
  // the work got, also on failure; returns 0 or the reader's/writer's status.
  // Deciding to store the file instead (packed size > original size) is the caller's business.
  uint16_t Pack(ByteReader& in, ByteWriter& out, PackResult& result);

 private:
  struct State;  // defined with the compressor's code; lives in storage_
  State& state();
  static constexpr size_t kStateSize = 64 * 1024;  // at least the size of State
  alignas(64) unsigned char storage_[kStateSize];
};

// ---- Decompressor -----------------------------------------------------------------------------

// Holds the 4096-byte window and the model (about 8 KB), reused by every member; the 4096-byte
// input block and the 4156-byte output block are local to each call (on the stack).  No
// allocation.
class Decompressor {
 public:
  Decompressor();
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  // Decodes an LZHUF stream that expands to `originalSize` bytes.  Reads `in` in 4096-byte
  // blocks from its current position (the stream may be followed by other data; the decoder
  // reads at most the block holding the stream's last bit).  Past the end of the input the
  // decoder sees stale buffer bytes, with no error: a truncated or corrupt stream still
  // decodes to originalSize bytes (or slightly more, see below) that fail the caller's CRC
  // test.  Sets crc = CRC-16 of all bytes handed to `sink` and bytesDone = their count
  // (both reset to 0 first).  originalSize 0 reads nothing and hands over nothing.
  // A damaged stream whose last match overshoots originalSize still hands over the whole
  // match (at most 59 bytes more).  Returns 0 or the reader's status; on a reader error the
  // codec stops at once and the bytes not yet handed over are dropped.
  uint16_t DecodeMember(ByteReader& in, uint32_t originalSize, BlockSink& sink, uint16_t& crc,
                        uint32_t& bytesDone);

  // Copies a stored member: exactly originalSize bytes, read and handed over in blocks of
  // 4096 (the last shorter).  A read returning fewer bytes than asked is status 100 (the
  // bytes of that short block are not handed over).  crc/bytesDone as for DecodeMember.
  uint16_t CopyStoredMember(ByteReader& in, uint32_t originalSize, BlockSink& sink, uint16_t& crc,
                            uint32_t& bytesDone);

 private:
  struct State;  // defined with the decompressor's code; lives in storage_
  State& state();
  static constexpr size_t kStateSize = 9 * 1024;  // at least the size of State
  alignas(64) unsigned char storage_[kStateSize];
};

}  // namespace codec
