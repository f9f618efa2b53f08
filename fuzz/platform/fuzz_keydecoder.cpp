// Feeds arbitrary terminal input to the key decoder.  The first byte picks UTF-8 or Latin-1
// input; a byte 0xFF in the stream stands for the quiet time after which a lone Esc is a key.
// Whatever comes in, the decoder must never emit more keys than it was given bytes (plus one
// Esc per quiet time), must end idle after a final quiet time, and its mouse reports must lie
// among the keys it gave and name cells of a screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/keydecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  platform::KeyDecoder decoder((data[0] & 1) != 0);
  std::string keys;
  size_t fed = 0;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0xFF && (data[0] & 2)) {
      decoder.Timeout(keys);
      ++fed;
    } else {
      decoder.Feed(data[i], keys);
      ++fed;
    }
    if (keys.size() > fed) std::abort();
    // A mouse report stands where it came among the keys and names a cell of the screen.
    for (const platform::MouseReport& m : decoder.TakeMouse()) {
      if (m.at > keys.size() || m.cell.row < 1 || m.cell.col < 1 || m.button < 0 || m.button > 3) {
        std::abort();
      }
    }
  }
  decoder.Timeout(keys);
  if (decoder.Pending() || keys.size() > fed + 1) std::abort();
  return 0;
}
