// The mutation of the fuzz targets whose input is an archive (linked into each of them):
// libFuzzer's own, then mostly the checksum repair (fuzz_kit.h).
#include "fuzz/common/fuzz_kit.h"

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned seed) {
  return fuzzkit::MutateArchive(data, size, maxSize, seed);
}
