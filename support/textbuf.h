// The text buffer: a caller's memory block holding CR LF lines ended by 1Ah.
#pragma once

#include <cstdint>
#include <string_view>

namespace support {

constexpr uint8_t kEndOfText = 0x1A;

struct TextBuffer {
  uint8_t* buffer = nullptr;  // the caller's block; it stays owned by the caller
  uint16_t capacity = 0;      // size of the block in bytes
  uint16_t textLength = 0;    // bytes of text including the end marker
};

// Records the block and measures the text up to its first 1Ah.  With no 1Ah in the
// first `capacity` bytes, or one at offset 0, the block is reset to the empty text
// (a single 1Ah, length 1).  A block of capacity 0 holds nothing: length 0.
void SetUpTextBuffer(TextBuffer& record, uint8_t* buffer, uint16_t capacity);

// Results of SaveTextBuffer.
constexpr uint8_t kSaveOk = 0, kSaveCreateFailed = 6, kSaveWriteFailed = 7, kSaveCloseFailed = 8;
// Writes the text (end marker included) to the file named by the DOS path, creating
// or truncating it.
uint8_t SaveTextBuffer(const TextBuffer& record, std::string_view fileName);

}  // namespace support
