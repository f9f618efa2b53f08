// `quib install` of a generated packet of 600 members into a generated collection of 60 topic
// files holding about 30 MB, as a user runs it.  Reported per iteration: time per member, and
// the bytes the process wrote (about one copy of the touched topic files plus the new members).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "installer/categories.h"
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
    const auto& topics = installer::TopicFileNames();
    // Each topic file is written directly as a packet of its own: members 0001.PAS upwards.
    for (int t = 0; t < kTopics; ++t) {
      const std::string topic(topics[static_cast<size_t>(t)]);
      const fs::path src = root / "SRC" / std::to_string(t);
      fs::create_directories(src);
      std::ostringstream m;
      m << "title: " << installer::CategoryTitle(topic) << "\n\n";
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

void BM_QuibInstall(benchmark::State& state) {
  static Fixture fx;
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

}  // namespace

BENCHMARK_MAIN();
