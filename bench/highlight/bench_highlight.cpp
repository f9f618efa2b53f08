// Highlighting speed: the demo collection's Pascal snippets repeated to 1 MB (the goal: well
// under 50 ms), one typical snippet of a few KB, the same text read as C, and 1 MB of random
// bytes in lines of 80 and in one line.
#include <benchmark/benchmark.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "highlight/highlight.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMegabyte = 1'000'000;

std::string DemoPascal() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(QUIB_DEMO_SNIPPETS))
    if (entry.path().extension() == ".pas") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::string text;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    text += content.str();
  }
  return text;
}

std::string Repeated(const std::string& block, size_t size) {
  std::string text;
  while (text.size() < size)
    text += block;
  text.resize(size);
  return text;
}

std::string RandomBytes(size_t size, size_t lineLength) {
  std::mt19937 random(1);
  std::string text;
  for (size_t i = 0; i < size; ++i)
    text += (lineLength && i % lineLength == lineLength - 1) ? '\n' : char(random() & 0xFF);
  return text;
}

// CPU time of the whole process (every thread), in milliseconds.
double ProcessCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Beside the wall time (which counts how many cores the machine had to spare), the CPU time of
// all threads per text: the work itself.
void Run(benchmark::State& state, const std::string& text, highlight::Language language) {
  std::vector<highlight::Span> spans;
  double cpuStart = ProcessCpuMs();
  for (auto _ : state) {
    if (highlight::Highlight(text, language, spans) != highlight::Status::kOk) {
      state.SkipWithError("definition missing");
      return;
    }
    benchmark::DoNotOptimize(spans.data());
  }
  state.counters["all_threads_cpu_ms"] = (ProcessCpuMs() - cpuStart) / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
  state.counters["spans"] = double(spans.size());
}

void BM_Pascal1MB(benchmark::State& state) {
  static const std::string text = Repeated(DemoPascal(), kMegabyte);
  Run(state, text, highlight::Language::Pascal);
}
void BM_PascalSnippet(benchmark::State& state) {
  static const std::string text = Repeated(DemoPascal(), 4096);
  Run(state, text, highlight::Language::Pascal);
}
void BM_AsC1MB(benchmark::State& state) {
  static const std::string text = Repeated(DemoPascal(), kMegabyte);
  Run(state, text, highlight::Language::C);
}
void BM_RandomLines1MB(benchmark::State& state) {
  static const std::string text = RandomBytes(kMegabyte, 80);
  Run(state, text, highlight::Language::Pascal);
}
void BM_RandomOneLine1MB(benchmark::State& state) {
  static const std::string text = RandomBytes(kMegabyte, 0);
  Run(state, text, highlight::Language::Pascal);
}

BENCHMARK(BM_Pascal1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PascalSnippet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AsC1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomLines1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomOneLine1MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
