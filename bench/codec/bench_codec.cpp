// Packing and unpacking speed on 1 MB of generated source text and 1 MB of random bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "codec/codec.h"
#include "tests/codec/test_data.h"

namespace {

using codec_test::Bytes;

constexpr size_t kSize = 1 << 20;

enum Kind { kText, kRandom };

const Bytes& Input(Kind kind) {
  static const Bytes text = codec_test::GeneratedText(kSize, 1997);
  static const Bytes random = codec_test::RandomBytes(kSize, 1997);
  return kind == kText ? text : random;
}

// Discards the packed bytes or the decoded blocks (the work is the codec's, not a copy's).
struct NullWriter : codec::ByteWriter {
  uint16_t Write(const uint8_t*, uint16_t) override { return 0; }
};
struct NullSink : codec::BlockSink {
  size_t total = 0;
  void Block(const uint8_t*, uint16_t count) override { total += count; }
};

void BM_Pack(benchmark::State& state, Kind kind) {
  const Bytes& input = Input(kind);
  codec::Compressor compressor;
  codec::PackResult result;
  for (auto _ : state) {
    codec_test::MemReader in(input);
    NullWriter out;
    compressor.Pack(in, out, result);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["ratio"] = static_cast<double>(result.packedSize) / input.size();
}

void BM_Unpack(benchmark::State& state, Kind kind) {
  const Bytes& input = Input(kind);
  const Bytes packed = codec_test::Pack(input).bytes;
  codec::Decompressor decompressor;
  for (auto _ : state) {
    codec_test::MemReader in(packed);
    NullSink sink;
    uint16_t crc;
    uint32_t done;
    decompressor.DecodeMember(in, static_cast<uint32_t>(input.size()), sink, crc, done);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Pack, text, kText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Pack, random, kRandom)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Unpack, text, kText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Unpack, random, kRandom)->Unit(benchmark::kMillisecond);

namespace {

bool WriteFile(const std::string& path, const Bytes& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

// Writes the inputs of the comparison with other programs (see compare.sh): 8 MB of the same
// generated text and of random bytes, and each packed as the member of an LHA archive.
int WriteInputs(const std::string& dir) {
  constexpr size_t kLarge = 8 << 20;
  const Bytes inputs[] = {codec_test::GeneratedText(kLarge, 1997),
                          codec_test::RandomBytes(kLarge, 1997)};
  const char* names[] = {"text", "random"};
  codec::Compressor compressor;
  for (int i = 0; i < 2; ++i) {
    const auto packed = codec_test::Pack(compressor, inputs[i]);
    Bytes archive;
    codec_test::AppendLhaMember(archive, std::string(names[i]) + ".bin", packed.bytes,
                                static_cast<uint32_t>(inputs[i].size()), packed.result.crc);
    archive.push_back(0);
    if (!WriteFile(dir + "/" + names[i] + ".bin", inputs[i]) ||
        !WriteFile(dir + "/" + names[i] + ".lzh", archive)) {
      std::fprintf(stderr, "cannot write to %s\n", dir.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr const char* kWrite = "--write-inputs=";
  if (argc == 2 && std::strncmp(argv[1], kWrite, std::strlen(kWrite)) == 0) {
    return WriteInputs(argv[1] + std::strlen(kWrite));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
