// `quib packet` and `quib add` at 1k, 4k and 16k inputs, as a user runs them: the time per
// input shows whether the cost grows linearly (a flat figure across the sizes) or faster.
// Also the peak resident memory of a packet around one large snippet, which should not grow
// with the snippet's size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A temporary drive C: of its own for one benchmark run.
class Drive {
 public:
  Drive() {
    std::string tmpl = (fs::temp_directory_path() / "quib-bench-tool-XXXXXX").string();
    if (mkdtemp(tmpl.data()) != nullptr) root_ = tmpl;
    setenv("QUIB_DRIVES", ("C=" + root_.string()).c_str(), 1);
  }
  ~Drive() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& Root() const { return root_; }

 private:
  fs::path root_;
};

// Runs quib in `dir` with its output thrown away; the exit code, and the peak resident memory
// of the process in kilobytes in `maxRssKb`.
int Quib(const fs::path& dir, std::vector<std::string> args, long* maxRssKb = nullptr) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> argv = {const_cast<char*>(QUIB_BIN)};
    for (std::string& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(QUIB_BIN, argv.data());
    _exit(127);
  }
  if (pid < 0) return -1;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (maxRssKb != nullptr) *maxRssKb = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

std::string Snippet(int i) {
  std::string text = "program s" + std::to_string(i) + ";\r\nbegin\r\n";
  for (int line = 0; line < 8; ++line)
    text += "  writeln('line " + std::to_string(line) + " of " + std::to_string(i) + "');\r\n";
  return text + "end.\r\n";
}

// `count` snippet files S00001.PAS ... in `dir`, and a manifest naming them all.
void WriteSnippets(const fs::path& dir, int count) {
  static const char* kTopics[] = {"DOS.QIB", "CRT.QIB", "DIRS.QIB", "FILES.QIB", "MATH.QIB"};
  fs::create_directories(dir);
  std::ostringstream manifest;
  manifest << "title: QUIB FILES AFTER : 11/30/97\n\n";
  for (int i = 1; i <= count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "S%05d.PAS", i);
    WriteFile(dir / name, Snippet(i));
    manifest << "file: " << name << "\ntopic: " << kTopics[i % 5] << "\nsubject: Snippet " << i
             << "\ndate: 1997-11-01 10:00:00\n\n";
  }
  WriteFile(dir / "packet.manifest", manifest.str());
}

void PerInput(benchmark::State& state) {
  state.counters["inputs"] = static_cast<double>(state.range(0));
  state.counters["time_per_input"] =
      benchmark::Counter(static_cast<double>(state.range(0) * state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Times quib runs that each write OUT.QIB afresh, and reports the time per input.
void TimeRuns(benchmark::State& state, const Drive& drive, const std::vector<std::string>& args) {
  for (auto _ : state) {
    if (Quib(drive.Root(), args) != 0) {
      state.SkipWithError(("quib " + args[0] + " failed").c_str());
      return;
    }
    state.PauseTiming();
    fs::remove(drive.Root() / "OUT.QIB");
    state.ResumeTiming();
  }
  PerInput(state);
}

// 1k, 4k and 16k inputs, one run each (the runs are long enough to time alone).
void InputSizes(benchmark::internal::Benchmark* b) {
  b->Arg(1024)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}

void BM_QuibPacket(benchmark::State& state) {
  Drive drive;
  const int count = static_cast<int>(state.range(0));
  WriteSnippets(drive.Root() / "SRC", count);
  TimeRuns(state, drive, {"packet", "SRC/packet.manifest", "OUT.QIB"});
}
BENCHMARK(BM_QuibPacket)->Apply(InputSizes);

void BM_QuibAdd(benchmark::State& state) {
  Drive drive;
  const int count = static_cast<int>(state.range(0));
  WriteSnippets(drive.Root() / "SRC", count);
  fs::remove(drive.Root() / "SRC" / "packet.manifest");
  // The files are named one by one, as a shell expands SRC/*.PAS.
  std::vector<std::string> args = {"add", "OUT.QIB"};
  for (const auto& e : fs::directory_iterator(drive.Root() / "SRC"))
    args.push_back("SRC/" + e.path().filename().string());
  TimeRuns(state, drive, args);
}
BENCHMARK(BM_QuibAdd)->Apply(InputSizes);

// One snippet of range(0) MB among a few small ones: the peak resident memory of the packet
// run, which holds a few blocks per member and not the snippet.
void BM_QuibPacketLargeSnippet(benchmark::State& state) {
  Drive drive;
  const fs::path src = drive.Root() / "SRC";
  WriteSnippets(src, 4);
  {
    std::ofstream big(src / "BIG.PAS", std::ios::binary);
    const std::string line = "  writeln('a line of a very large snippet');\r\n";
    for (int64_t written = 0; written < state.range(0) << 20; written += line.size())
      big << line;
  }
  std::ofstream(src / "packet.manifest", std::ios::app)
      << "file: BIG.PAS\ntopic: DOS.QIB\nsubject: Large\ndate: 1997-11-01 10:00:00\n\n";
  long maxRssKb = 0;
  for (auto _ : state) {
    if (Quib(drive.Root(), {"packet", "SRC/packet.manifest", "OUT.QIB"}, &maxRssKb) != 0) {
      state.SkipWithError("quib packet failed");
      return;
    }
  }
  state.counters["snippet_MB"] = static_cast<double>(state.range(0));
  state.counters["max_rss_MB"] = static_cast<double>(maxRssKb) / 1024.0;
}
BENCHMARK(BM_QuibPacketLargeSnippet)
    ->Arg(16)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
