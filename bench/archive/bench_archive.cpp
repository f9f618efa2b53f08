// Extraction of one large packed member: the quib tool (`quib extract -p`) against lhasa
// (`lha pq`) unpacking the very same LZHUF stream wrapped as an "-lh1-" member of an LHA
// level-0 archive, both writing to /dev/null; and the library's ExtractMember in process.
// Prints the ratio of the two programs' times at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "codec/codec.h"
#include "platform/dosfs.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kSourceSize = 8u << 20;  // 8 MiB of source text
const char* const kMemberName = "BIG.PAS";
const char* const kLhaName = "big.pas";  // lhasa shows level-0 names in lower case

// What the benchmarks share. ok becomes true last, after quib has reproduced the source, and may
// be true while lha is empty. dir is filled in early, so that main can delete the directory even
// after a failed setup.
struct Fixture {
  fs::path dir;
  std::string source;
  fs::path qib, lzh;
  std::string lha;  // path of the lha program, "" when there is none
  uint32_t packedSize = 0;
  bool ok = false;
};

// A file that cannot be opened yields an empty string, which then fails the comparison with the
// source.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Pascal-like source text with varying identifiers and numbers: packs to about a third.
std::string SourceText(size_t n) {
  static const char* const kWords[] = {
      "begin", "end;", "procedure", "function", "var", "integer", "string", "WriteLn", "if",
      "then",  "else", "while",     "do",       "for", "to",      ":=",     "Result"};
  std::string s;
  // The fixed seed makes the text identical in each run, so timings of different runs measure the
  // same input. The arithmetic wraps modulo 2^32.
  uint32_t seed = 12345;
  while (s.size() < n) {
    seed = seed * 1103515245u + 12345u;
    // Gives 3 to 10 words a line; the indent below is 0, 2, 4 or 6 spaces.
    int words = 3 + static_cast<int>((seed >> 16) % 8);
    s.append((seed >> 8) % 4 * 2, ' ');
    for (int w = 0; w < words; ++w) {
      seed = seed * 1103515245u + 12345u;
      // Takes higher bits of the seed, since the low bits of such a generator repeat after short
      // periods.
      s += kWords[(seed >> 16) % std::size(kWords)];
      if ((seed >> 12) % 3 == 0) s += "X" + std::to_string((seed >> 4) % 1000);
      s += ' ';
    }
    s += "\r\n";
  }
  // The last line usually overshoots n, so the text is cut to the exact size, possibly in the
  // middle of a word or line end.
  s.resize(n);
  return s;
}

// Returns the first executable lha on PATH, or an empty string. For "/bin:/usr/bin" start goes 0,
// 5, 14; 14 is past the length of 13 and ends the loop.
std::string FindLha() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/lha";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// Runs a program with standard output to `out` (a path); returns its exit status.
int RunProgram(const std::vector<std::string>& args, const char* out) {
  // The child redirects its streams and becomes the program, while the parent waits for it. execv
  // does no PATH search, so args[0] must be a usable path.
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_RDWR);
    dup2(fd, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    dup2(null, STDIN_FILENO);
    std::vector<char*> argv;
    // argv holds pointers into these strings, so the copy must stay alive and unchanged until
    // execv.
    std::vector<std::string> copy = args;
    for (std::string& a : copy)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached when execv fails. _exit leaves without flushing the stdio buffers inherited from the
    // parent, which would otherwise be written twice.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A program ended by a signal gives -1, so callers that test for 0 see a failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The LHA level-0 wrapper of a packed stream: one "-lh1-" member and the end byte.
std::string LhaArchive(const std::string& packed, uint32_t originalSize, uint16_t crc,
                       uint32_t dosDateTime) {
  std::string h;
  // Appends the low n bytes of v, lowest first: 0x1234 with n = 2 becomes 34 12.
  auto put = [&h](uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
      h += static_cast<char>(v >> (8 * i));
  };
  const std::string name = kLhaName;
  // The header size leaves out the first two bytes. The fixed fields take 22 bytes and "big.pas"
  // 7, giving 29 for a header of 31 bytes in all.
  h += static_cast<char>(22 + name.size());
  h += '\0';
  h += "-lh1-";
  put(static_cast<uint32_t>(packed.size()), 4);
  put(originalSize, 4);
  put(dosDateTime, 4);
  h += static_cast<char>(0x20);  // attribute
  h += '\0';                     // header level 0
  h += static_cast<char>(name.size());
  h += name;
  put(crc, 2);
  // The checksum is the byte sum modulo 256 from index 2 onward. It must come after the last field
  // is appended, and replaces the zero put at index 1.
  uint8_t sum = 0;
  for (size_t i = 2; i < h.size(); ++i)
    sum = static_cast<uint8_t>(sum + h[i]);
  h[1] = static_cast<char>(sum);
  return h + packed + '\0';
}

Fixture& Setup() {
  static Fixture f = [] {
    Fixture x;
    std::string tmpl = (fs::temp_directory_path() / "quib-bench-archive-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) return x;
    x.dir = tmpl;
    x.source = SourceText(kSourceSize);
    std::ofstream(x.dir / kMemberName, std::ios::binary) << x.source;
    x.qib = x.dir / "BIG.QIB";
    platform::ResetDosView();
    const std::string dosDir = platform::FromHostPath(x.dir.string());
    if (archive::CreateArchive(dosDir + "\\BIG.QIB") != 0) return x;
    // A trailer, as every archive the tool writes has: the tool refuses files without one.
    archive::Trailer trailer = archive::DefaultTrailer();
    archive::SetRewriteTrailer(trailer, 0);
    if (archive::AddFileByName(dosDir + "\\" + kMemberName) != 0) return x;
    // The packed stream as the archive holds it.
    const std::string file = ReadAll(x.qib);
    archive::MemberHeader h;
    std::copy(file.begin(), file.begin() + 187, h.bytes.begin());
    const size_t dataAt = 189 + h.NameLength();
    const uint16_t crc =
        static_cast<uint8_t>(file[dataAt - 2]) | static_cast<uint8_t>(file[dataAt - 1]) << 8;
    x.packedSize = h.PackedSize();
    if (h.MethodDigit() != '1') return x;
    x.lzh = x.dir / "BIG.LZH";
    std::ofstream(x.lzh, std::ios::binary)
        << LhaArchive(file.substr(dataAt, h.PackedSize()), h.OriginalSize(), crc, h.DateTime());
    x.lha = FindLha();
    // Both programs must reproduce the source before their times mean anything.
    const fs::path out = x.dir / "out";
    if (RunProgram({QUIB_BINARY, "extract", "-p", x.qib.string(), kMemberName}, out.c_str()) != 0 ||
        ReadAll(out) != x.source) {
      std::fprintf(stderr, "quib extract -p did not reproduce the source\n");
      return x;
    }
    if (!x.lha.empty() && (RunProgram({x.lha, "pq", x.lzh.string(), kLhaName}, out.c_str()) != 0 ||
                           ReadAll(out) != x.source)) {
      std::fprintf(stderr, "lha pq did not reproduce the source; lha left out\n");
      x.lha.clear();
    }
    x.ok = true;
    return x;
  }();
  return f;
}

std::map<std::string, double> g_best;  // seconds per run, best seen

// Keeps the smallest time per name: 50 ms, then 48, then 55 leaves 48. The minimum is less
// disturbed by other load on the machine than a mean.
void Record(const std::string& name, double seconds) {
  auto [it, fresh] = g_best.emplace(name, seconds);
  if (!fresh) it->second = std::min(it->second, seconds);
}

// Runs body once per iteration and times it with its own clock, because main compares best single
// runs. A false result ends the benchmark with an error, and that run is not recorded. Throughput
// counts unpacked bytes.
template <typename Body>
void TimeRuns(benchmark::State& state, const std::string& name, Body body) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!body()) {
      state.SkipWithError("run failed");
      return;
    }
    Record(name, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSourceSize));
}

// The time includes starting the process and waiting for its exit, as it does for lha, so the two
// compare like with like.
void BM_QuibExtractToStdout(benchmark::State& state) {
  Fixture& f = Setup();
  if (!f.ok) return state.SkipWithError("setup failed");
  TimeRuns(state, "quib", [&f] {
    return RunProgram({QUIB_BINARY, "extract", "-p", f.qib.string(), kMemberName}, "/dev/null") ==
           0;
  });
}

void BM_LhaPqToStdout(benchmark::State& state) {
  Fixture& f = Setup();
  if (!f.ok || f.lha.empty()) return state.SkipWithError("lha (lhasa) not available");
  TimeRuns(state, "lha", [&f] {
    return RunProgram({f.lha, "pq", f.lzh.string(), kLhaName}, "/dev/null") == 0;
  });
}

// Opening the archive and reading its directory happen before the timed loop, so neither counts.
// The list head is the single member that Setup added, and the sink does not write the bytes
// anywhere.
void BM_LibraryExtractMember(benchmark::State& state) {
  Fixture& f = Setup();
  if (!f.ok) return state.SkipWithError("setup failed");
  const std::string dos = platform::FromHostPath(f.qib.string());
  archive::OpenArchive(dos);
  archive::DirList list;
  archive::NameList all;
  archive::ReadDirectory(list, all);
  TimeRuns(state, "library", [&list] {
    archive::SetOutputSink([](const uint8_t* b, uint16_t) { benchmark::DoNotOptimize(b); });
    return archive::ExtractMember(*list.head) == 0;
  });
  archive::CloseArchive();
}

// Real time is needed because the work runs in a child process, which this process's own CPU time
// would miss.
BENCHMARK(BM_QuibExtractToStdout)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LhaPqToStdout)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LibraryExtractMember)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Builds the fixture here if no benchmark has run, for instance when a filter matched none.
  Fixture& f = Setup();
  if (f.ok) {
    std::printf("member: %zu bytes packed to %u (-qb1- / -lh1-)\n", f.source.size(), f.packedSize);
  }
  // Both names must be present, since operator[] would insert a zero for a missing one and spoil
  // the ratio.
  if (g_best.count("quib") && g_best.count("lha")) {
    std::printf("best run: quib extract -p %.1f ms, lha pq %.1f ms, ratio quib/lha = %.2f\n",
                g_best["quib"] * 1e3, g_best["lha"] * 1e3, g_best["quib"] / g_best["lha"]);
  }
  // With an error_code a failed removal does not throw, so leftover files do not change the exit
  // status.
  std::error_code ec;
  if (!f.dir.empty()) fs::remove_all(f.dir, ec);
  return 0;
}
