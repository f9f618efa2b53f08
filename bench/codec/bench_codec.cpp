// Packing speed of Compressor::Pack beside `gzip -6` on the same bytes in the same run, on three
// inputs: real source code (the system's C headers, concatenated at run time), generated
// source-like text and random bytes; and unpacking speed.  Each packing line carries the packed
// size and a hash of the packed bytes, so that a change of the compressor can show it leaves
// every stream as it was.  The summary at the end gives each input's speed against gzip's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "tests/codec/test_data.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using codec_test::Bytes;

constexpr size_t kGeneratedSize = 8u << 20;
constexpr size_t kSourceLimit = 32u << 20;  // at most this much of the headers
constexpr size_t kSourceFiles = 3000;       // and at most this many files

// The first kSourceFiles `.h` files under the system's include directory in path order, joined
// up to kSourceLimit bytes; empty when the machine has none.
Bytes SystemHeaders() {
  std::vector<fs::path> files;
  std::error_code ec;
  const fs::path root = "/usr/include";
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".h" && it->is_regular_file(ec)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  if (files.size() > kSourceFiles) files.resize(kSourceFiles);
  Bytes all;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    all.insert(all.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (all.size() >= kSourceLimit) break;
  }
  if (all.size() > kSourceLimit) all.resize(kSourceLimit);
  return all;
}

struct Input {
  std::string name;
  Bytes bytes;
  fs::path file;  // the same bytes on disk, for gzip
};

// FNV-1a, 64 bits: a fingerprint of a packed stream.
uint64_t Fingerprint(const Bytes& b) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t c : b)
    h = (h ^ c) * 0x100000001b3ull;
  return h;
}

// Runs `gzip -6 -c FILE` with its output to /dev/null; true when it exits with 0.
bool RunGzip(const fs::path& file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string path = file.string();
  char gzip[] = "gzip";
  char level[] = "-6";
  char toStdout[] = "-c";
  char* argv[] = {gzip, level, toStdout, path.data(), nullptr};
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, gzip, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Discards the packed bytes or the decoded blocks (the work is the codec's, not a copy's).
struct NullWriter : codec::ByteWriter {
  uint16_t Write(const uint8_t*, uint16_t) override { return 0; }
};
struct NullSink : codec::BlockSink {
  void Block(const uint8_t*, uint16_t) override {}
};

std::map<std::string, double> g_bestSeconds;  // "pack/text", "gzip/text", ...: best run

template <typename Body>
void TimeRuns(benchmark::State& state, const std::string& key, size_t bytes, Body body) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!body()) return state.SkipWithError("run failed");
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto [it, fresh] = g_bestSeconds.emplace(key, s);
    if (!fresh) it->second = std::min(it->second, s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_Pack(benchmark::State& state, const Input* input) {
  const codec_test::Packed packed = codec_test::Pack(input->bytes);
  char label[64];
  std::snprintf(label, sizeof label, "packed %zu, fnv %016llx", packed.bytes.size(),
                static_cast<unsigned long long>(Fingerprint(packed.bytes)));
  state.SetLabel(label);
  codec::Compressor compressor;
  TimeRuns(state, "pack/" + input->name, input->bytes.size(), [&] {
    codec_test::MemReader in(input->bytes);
    NullWriter out;
    codec::PackResult result;
    return compressor.Pack(in, out, result) == 0;
  });
}

void BM_Gzip6(benchmark::State& state, const Input* input) {
  TimeRuns(state, "gzip/" + input->name, input->bytes.size(), [&] { return RunGzip(input->file); });
}

void BM_Unpack(benchmark::State& state, const Input* input) {
  const Bytes packed = codec_test::Pack(input->bytes).bytes;
  codec::Decompressor decompressor;
  const auto size = static_cast<uint32_t>(input->bytes.size());
  TimeRuns(state, "unpack/" + input->name, input->bytes.size(), [&] {
    codec_test::MemReader in(packed);
    NullSink sink;
    uint16_t crc;
    uint32_t done;
    return decompressor.DecodeMember(in, size, sink, crc, done) == 0 && done == size;
  });
}

bool WriteFile(const fs::path& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return static_cast<bool>(out.flush());
}

void PrintSummary(const std::vector<Input>& inputs) {
  if (g_bestSeconds.empty()) return;  // nothing ran (a listing, or a filter that took none)
  std::printf("\nbest run, MB/s (1 MB = 10^6 bytes):\n");
  for (const Input& input : inputs) {
    const double mb = static_cast<double>(input.bytes.size()) / 1e6;
    const auto pack = g_bestSeconds.find("pack/" + input.name);
    const auto gzip = g_bestSeconds.find("gzip/" + input.name);
    if (pack == g_bestSeconds.end()) continue;
    std::printf("  %-7s %6.1f MB  Pack %6.1f", input.name.c_str(), mb, mb / pack->second);
    if (gzip != g_bestSeconds.end()) {
      std::printf("  gzip -6 %6.1f  Pack/gzip %.2f", mb / gzip->second,
                  gzip->second / pack->second);
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<Input> inputs;
  Bytes headers = SystemHeaders();
  if (headers.empty()) {
    std::printf("no C headers on this machine: the real-source inputs are left out\n");
  } else {
    inputs.push_back({"source", std::move(headers), {}});
  }
  inputs.push_back({"text", codec_test::GeneratedText(kGeneratedSize, 1997), {}});
  inputs.push_back({"random", codec_test::RandomBytes(kGeneratedSize, 1997), {}});

  std::string dir = (fs::temp_directory_path() / "quib-bench-codec-XXXXXX").string();
  const bool haveDir = mkdtemp(dir.data()) != nullptr;
  for (Input& input : inputs) {
    const Input* in = &input;
    benchmark::RegisterBenchmark(("BM_Pack/" + input.name).c_str(), BM_Pack, in)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    if (haveDir && WriteFile(fs::path(dir) / input.name, input.bytes)) {
      input.file = fs::path(dir) / input.name;
      benchmark::RegisterBenchmark(("BM_Gzip6/" + input.name).c_str(), BM_Gzip6, in)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
    benchmark::RegisterBenchmark(("BM_Unpack/" + input.name).c_str(), BM_Unpack, in)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary(inputs);
  std::error_code ec;
  if (haveDir) fs::remove_all(dir, ec);
  return 0;
}
