// A generated packet of 600 members installed into a generated collection of 60 topic files
// holding about 30 MB, as a user runs it: with `quib install`, and with the installer made by
// `quib installer` in a terminal (a pseudo-terminal of 80 x 25 whose output is read as fast as
// it comes).  Reported per iteration: time per member, the bytes the process wrote (about one
// copy of the touched topic files plus the new members), and for the installer the bytes it
// sent to the terminal.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/categories.h"
#include "run_quib.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTopics = 60;
constexpr int kMembersPerTopic = 50;
constexpr int kPacketMembers = 600;
constexpr int kMemberBytes = 19500;  // unpacked; packed to about 10 KB

// Pseudo-Pascal text that packs about as well as real snippets.
std::string SnippetText(std::mt19937& rng, const std::string& name, size_t bytes) {
  static const char* kWords[] = {"begin",   "end;",   "var",     "procedure", "function",
                                 "integer", "string", "writeln", "readln",    "if",
                                 "then",    "else",   "while",   "do",        "for",
                                 "repeat",  "until",  ":=",      "Inc(I);",   "Result"};
  std::string text = "{ " + name + " }\r\n";
  std::uniform_int_distribution<int> word(0, 19), num(0, 99999), letter('a', 'z'), len(3, 9);
  while (text.size() < bytes) {
    std::string line = "  ";
    for (int w = 0; w < 8; ++w) {
      if (w % 2 == 0) {
        line += std::string(kWords[word(rng)]) + " ";
      } else {  // identifiers of their own, as real code has them
        for (int k = len(rng); k > 0; --k)
          line += static_cast<char>(letter(rng));
        line += ' ';
      }
    }
    line += std::to_string(num(rng)) + ";\r\n";
    text += line;
  }
  text.resize(bytes);
  return text;
}

struct Fixture {
  fs::path root;  // drive C:
  fs::path collection, packet;
  std::string driveMap;
  bool ok = false;

  // Runs quib with drive C: mapped to root; the process's written bytes in `written`.
  int Quib(const std::vector<std::string>& args, long long* written = nullptr) {
    bench_quib::IoCounts io;
    const int rc = bench_quib::RunQuib(args, &io);
    if (written != nullptr) *written = io.wchar;
    return rc;
  }

  void WriteFile(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }

  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "quib-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) return;
    root = tmpl;
    driveMap = "C=" + root.string();
    setenv("QUIB_DRIVES", driveMap.c_str(), 1);
    if (chdir(root.c_str()) != 0) return;
    collection = root / "COLL";
    fs::create_directories(collection);
    fs::create_directories(root / "SRC");
    std::mt19937 rng(1997);
    const auto& topics = catalog::TopicFileNames();
    // Each topic file is written directly as a packet of its own: members 0001.PAS upwards.
    for (int t = 0; t < kTopics; ++t) {
      const std::string topic(topics[static_cast<size_t>(t)]);
      const fs::path src = root / "SRC" / std::to_string(t);
      fs::create_directories(src);
      std::ostringstream m;
      m << "title: " << catalog::CategoryTitle(topic) << "\n\n";
      for (int i = 1; i <= kMembersPerTopic; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%04d.PAS", i);
        WriteFile(src / name, SnippetText(rng, topic + name, kMemberBytes));
        m << "file: " << name << "\ntopic: " << topic << "\nsubject: Snippet " << i
          << "\ndate: 1996-05-01\n\n";
      }
      WriteFile(src / "m", m.str());
      if (Quib({"packet", (src / "m").string(), (collection / topic).string()}) != 0) return;
    }
    // The packet: 600 new snippets, ten for each topic file.
    const fs::path psrc = root / "SRC" / "PKT";
    fs::create_directories(psrc);
    std::ostringstream m;
    m << "title: QUIB FILES AFTER : 11/30/97\n\n";
    for (int i = 1; i <= kPacketMembers; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "N%04d.PAS", i);
      WriteFile(psrc / name, SnippetText(rng, name, 3000));
      m << "file: " << name << "\ntopic: " << topics[static_cast<size_t>(i % kTopics)]
        << "\nsubject: New snippet " << i << "\ndate: 1997-11-20 12:00:00\n\n";
    }
    WriteFile(psrc / "m", m.str());
    packet = root / "PACKET.QIB";
    if (Quib({"packet", (psrc / "m").string(), packet.string()}) != 0) return;
    fs::remove_all(root / "SRC");
    ok = true;
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// Both benchmarks install the same packet into the same collection.
Fixture& SharedFixture() {
  static Fixture fx;
  return fx;
}

void BM_QuibInstall(benchmark::State& state) {
  Fixture& fx = SharedFixture();
  if (!fx.ok) {
    state.SkipWithError("could not build the collection and packet");
    return;
  }
  uintmax_t collectionBytes = 0;
  for (const auto& e : fs::directory_iterator(fx.collection))
    collectionBytes += e.file_size();
  long long written = 0, totalWritten = 0;
  const fs::path target = fx.root / "RUN";
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(target, ec);
    fs::copy(fx.collection, target);
    state.ResumeTiming();
    if (fx.Quib({"install", fx.packet.string(), target.string()}, &written) != 0) {
      state.SkipWithError("quib install failed");
      return;
    }
    totalWritten += written;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["collection_MB"] = static_cast<double>(collectionBytes) / 1e6;
  state.counters["members"] = kPacketMembers;
  state.counters["time_per_member"] = benchmark::Counter(
      kPacketMembers * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["MB_written"] = static_cast<double>(totalWritten) / n / 1e6;
  state.counters["KB_written_per_member"] =
      static_cast<double>(totalWritten) / n / kPacketMembers / 1e3;
}
BENCHMARK(BM_QuibInstall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// An installer carrying the bench packet, made from the installer program `base` (once per
// name).  "" when it cannot be made.
fs::path BenchInstaller(Fixture& fx, const std::string& base, const std::string& name) {
  const fs::path program = fx.root / name;
  if (fs::exists(program)) return program;
  if (fx.Quib({"installer", "--program", base, fx.packet.string(), program.string()}) != 0)
    return {};
  return program;
}
// One run of the installer on a pseudo-terminal, answering its prompt with Enter.  `passSeconds`
// is the time from the Enter to the program's end: the obsolete removal, the install pass and
// the ending.  false when the program did not end with exit code 0.
bool RunInstallerOnTerminal(const fs::path& program, const std::string& quibDir,
                            double& passSeconds, double& cpuSeconds, long long& terminalBytes) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return false;
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    setenv("QUIB_SOUND", "off", 1);
    setenv("QUIB_NO_DELAY", "1", 1);
    setenv("QUIB", quibDir.c_str(), 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The cursor is hidden until the prompt shows it.
  const std::string prompt = "\x1b[?25h";
  std::string recent;  // the output's tail, to find the prompt in
  bool answered = false;
  auto enter = std::chrono::steady_clock::now();
  terminalBytes = 0;
  char buf[65536];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) {
      kill(pid, SIGKILL);  // stuck: no output for half a minute
      break;
    }
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;  // the program ended: the terminal hung up
    terminalBytes += n;
    if (answered) continue;
    recent.append(buf, static_cast<size_t>(n));
    if (recent.find(prompt) != std::string::npos) {
      answered = true;
      enter = std::chrono::steady_clock::now();
      if (write(master, "\r", 1) != 1) break;
    } else if (recent.size() > prompt.size()) {
      recent.erase(0, recent.size() - prompt.size());
    }
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  passSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - enter).count();
  close(master);
  return answered && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_InstallerOnTerminal(benchmark::State& state) {
  Fixture& fx = SharedFixture();
  const fs::path program = fx.ok ? BenchInstaller(fx, QUIBINST_BIN, "INSTALL") : fs::path();
  if (program.empty()) {
    state.SkipWithError("could not build the collection, packet and installer");
    return;
  }
  const fs::path target = fx.root / "RUN";
  long long bytes = 0, totalBytes = 0;
  double totalCpu = 0;
  for (auto _ : state) {
    std::error_code ec;
    fs::remove_all(target, ec);
    fs::copy(fx.collection, target);
    double seconds = 0, cpu = 0;
    if (!RunInstallerOnTerminal(program, "C:\\RUN", seconds, cpu, bytes)) {
      state.SkipWithError("the installer did not run to its end");
      return;
    }
    state.SetIterationTime(seconds);
    totalBytes += bytes;
    totalCpu += cpu;
  }
  const double n = static_cast<double>(state.iterations());
  // The installer's own processor time for the whole run, start-up included: steadier than the
  // pass's wall time on a busy machine.
  state.counters["installer_cpu_ms"] = totalCpu / n * 1e3;
  state.counters["time_per_member"] = benchmark::Counter(
      kPacketMembers * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["terminal_KB"] = static_cast<double>(totalBytes) / n / 1e3;
}
BENCHMARK(BM_InstallerOnTerminal)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// This build's installer against another build's (QUIB_OTHER_QUIBINST names its quibinst), run
// by turns on the same machine, so that a change's cost shows above the machine's noise.
void BM_InstallerOnTerminalVersusOther(benchmark::State& state) {
  const char* other = std::getenv("QUIB_OTHER_QUIBINST");
  if (other == nullptr || *other == 0) {
    state.SkipWithError("set QUIB_OTHER_QUIBINST to another build's quibinst to compare");
    return;
  }
  Fixture& fx = SharedFixture();
  const fs::path programs[2] = {fx.ok ? BenchInstaller(fx, QUIBINST_BIN, "INSTALL") : fs::path(),
                                fx.ok ? BenchInstaller(fx, other, "OTHER") : fs::path()};
  if (programs[0].empty() || programs[1].empty()) {
    state.SkipWithError("could not build the collection, packet and installers");
    return;
  }
  const fs::path target = fx.root / "RUN";
  double wall[2] = {0, 0}, cpu[2] = {0, 0};
  int turn = 0;
  for (auto _ : state) {
    double seconds = 0;
    for (int k = 0; k < 2; ++k, ++turn) {
      const int which = (turn / 2 + k) % 2;  // the order alternates: AB, BA, AB, ...
      std::error_code ec;
      fs::remove_all(target, ec);
      fs::copy(fx.collection, target);
      double pass = 0, used = 0;
      long long bytes = 0;
      if (!RunInstallerOnTerminal(programs[which], "C:\\RUN", pass, used, bytes)) {
        state.SkipWithError("an installer did not run to its end");
        return;
      }
      wall[which] += pass;
      cpu[which] += used;
      seconds += pass;
    }
    state.SetIterationTime(seconds);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["this_pass_ms"] = wall[0] / n * 1e3;
  state.counters["other_pass_ms"] = wall[1] / n * 1e3;
  state.counters["pass_ratio"] = wall[0] / wall[1];
  state.counters["this_cpu_ms"] = cpu[0] / n * 1e3;
  state.counters["other_cpu_ms"] = cpu[1] / n * 1e3;
  state.counters["cpu_ratio"] = cpu[0] / cpu[1];
}
BENCHMARK(BM_InstallerOnTerminalVersusOther)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
