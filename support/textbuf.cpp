/*
 * Measures the text held in a caller's memory block, then writes just the measured bytes to a
 * file, so saving relies on the length stored at set-up.
 */
#include "support/textbuf.h"

#include "platform/dosfs.h"
#include "support/strings.h"

namespace support {

void SetUpTextBuffer(TextBuffer& record, uint8_t* buffer, uint16_t capacity) {
  record.buffer = buffer;
  record.capacity = capacity;
  if (buffer == nullptr || capacity == 0) {
    // No room even for the end marker: nothing is written into the block.
    record.textLength = 0;
    return;
  }
  uint16_t end = SearchBytes(buffer, capacity, &kEndOfText, 1);
  if (end == kNotFound || end == 0) {
    buffer[0] = kEndOfText;
    record.textLength = 1;
  } else {
    // The end marker counts as text: a 1Ah at offset 5 gives length 6, and saving writes all 6
    // bytes.
    record.textLength = uint16_t(end + 1);
  }
}

uint8_t SaveTextBuffer(const TextBuffer& record, std::string_view fileName) {
  platform::File file;
  if (file.Create(fileName) != 0) {
    file.Close();
    return kSaveCreateFailed;
  }
  if (record.textLength > 0 && file.Write(record.buffer, record.textLength) != 0) {
    file.Close();
    return kSaveWriteFailed;
  }
  return file.Close() != 0 ? kSaveCloseFailed : kSaveOk;
}

}  // namespace support
