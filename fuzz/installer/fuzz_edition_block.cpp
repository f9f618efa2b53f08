// Fuzz target: any bytes as the start of an appended packet, read for its edition block.
// After every input:
//   - a sound block gives an edition that passes every check, is at most 1024 bytes long,
//     holds no byte 'q', ends where the first member header begins, and is written again
//     byte for byte by the encoder (so there is one block for one edition);
//   - anything else gives the default edition, never a part-read one;
//   - the edition made from the input's first bytes reads back from its own block.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/format.h"
#include "fuzz/common/fuzz_kit.h"
#include "installer/edition.h"

namespace {

using fuzzkit::Require;
using installer::BlockState;

void CheckReading(const uint8_t* data, size_t size) {
  const installer::EditionReading r = installer::ReadEditionBlock(data, size);
  if (r.state != BlockState::Sound) {
    Require(r.edition == installer::DefaultEdition(), "a refused block gives the default edition");
    Require(r.state == BlockState::None || !r.problem.empty(), "a refused block says why");
    return;
  }
  Require(installer::EditionProblem(r.edition).empty(), "a sound block passes the checks");
  Require(r.blockSize <= installer::kMaxEditionBlock && r.blockSize <= size, "block size");
  const std::vector<uint8_t> again = installer::EncodeEditionBlock(r.edition);
  Require(again == std::vector<uint8_t>(data, data + r.blockSize), "one block per edition");
  for (size_t i = 0; i < r.blockSize; ++i)
    Require(data[i] != 'q', "no 'q' in a sound block");
  const int64_t first = archive::FindFirstHeader(data, size);
  Require(first < 0 || first == static_cast<int64_t>(r.blockSize),
          "the first member header follows the block");
}

// The input's bytes one by one, zeros after its end.
struct Bytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint32_t Word32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v = (v << 8) | Byte();
    return v;
  }
};

std::string TwoDigits(int n) {
  return {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

// An edition built from the bytes themselves: its block reads back as that edition.
void CheckRoundTrip(const uint8_t* data, size_t size) {
  Bytes in{data, size};
  installer::Edition e;
  e.tag = TwoDigits(in.Byte() % 100) + TwoDigits(1 + in.Byte() % 12);
  const size_t monthLength = 1 + in.Byte() % installer::kMonthCapacity;
  for (size_t i = 0; i < monthLength; ++i)
    e.month += static_cast<char>(32 + in.Byte() % 224);
  if (!installer::MonthProblem(e.month).empty()) return;  // '~' or DEL
  const size_t rows = in.Byte() % (installer::kObsoleteSlots + 1);
  for (size_t i = 0; i < rows; ++i) {
    std::string topic = "T" + std::to_string(in.Byte()) + ".QIB";
    e.obsolete.push_back({topic, in.Word32()});
  }
  Require(installer::EditionProblem(e).empty(), "a built edition passes the checks");
  const std::vector<uint8_t> block = installer::EncodeEditionBlock(e);
  const installer::EditionReading r = installer::ReadEditionBlock(block);
  Require(r.state == BlockState::Sound && r.edition == e, "an edition reads back from its block");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckReading(data, size);
  CheckRoundTrip(data, size);
  return 0;
}
